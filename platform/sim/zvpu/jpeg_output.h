// Where the JPEG core writes its file: from the stream address (word 7) plus the offset (word 9),
// within the room (word 10), cut there. The window must lie on the bus and inside the buffer
// (word 8 bytes from word 7).
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "platform/sim/zvpu/core_job.h"

namespace plat::sim {

// False, with a bus error and the buffer reported full, when the window is not writable.
bool jpeg_window_valid(PhysBus &bus, const std::array<uint32_t, kJpegCommandWords> &words,
                       ZvpuJobResult &result);

// Writes what of FILE fits into the valid window and reports it: the bytes written, and full
// when the file was cut.
void write_jpeg_file(PhysBus &bus, const std::array<uint32_t, kJpegCommandWords> &words,
                     const std::vector<uint8_t> &file, ZvpuJobResult &result);

} // namespace plat::sim
