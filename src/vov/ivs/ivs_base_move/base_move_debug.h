// The process-wide debug word of the base-move interface, set by the frame source's debug
// command. Bit 0 logs every result written to slot 0 and every result read.
#pragma once

#include <atomic>
#include <cstdint>

extern std::atomic<int32_t> g_base_move_debug;
