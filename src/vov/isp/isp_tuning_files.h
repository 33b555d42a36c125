// The daemon's three text files, each parsed from an open stream: the job mask (hexadecimal), the
// frame counter the ISP driver publishes (decimal) and a sensor's move parameters (fourteen
// two-digit hexadecimal numbers, one blank apart).
#pragma once

#include <cstdint>
#include <cstdio>

namespace vov::isp {

inline constexpr int kMoveParams = 14;

// False, MASK unchanged, when no number leads the text; a number past 32 bits saturates.
bool read_job_mask(std::FILE *file, uint32_t &mask);
// False when no number leads the text; a number past 32 bits saturates.
bool read_frame_counter(std::FILE *file, int32_t &value);
// Reads the parameters as far as they parse into PARAMS' first entries; how many did.
int read_move_params(std::FILE *file, int32_t (&params)[kMoveParams]);

} // namespace vov::isp
