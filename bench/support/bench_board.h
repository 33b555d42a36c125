// The process's private board for the video benchmarks: a root of its own with reserved
// memory for the buffer manager and the capture buffers, and "/dev/mem".
#pragma once

#include <cstdint>

namespace zercam::bench {

// Made at the first call, removed when the program ends.
void ensure_board();

// Where the board's reserved memory starts.
inline constexpr uint32_t kRmemBase = 0x2a00000;

} // namespace zercam::bench
