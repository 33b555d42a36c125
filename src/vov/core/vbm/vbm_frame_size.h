// Bytes of one frame of a pool, by its pixel format.
#pragma once

#include <cstdint>

namespace vov {

// The size of one WIDTH x HEIGHT frame of PIXFMT (a V4L2 FourCC or a VOV pixel-format code),
// computed in 64 bits; -1 for a format without a size or a side above kMaxFrameSide.
inline constexpr int64_t kMaxFrameSide = 65535;

int64_t vbm_frame_bytes(int32_t pixfmt, int64_t width, int64_t height);

} // namespace vov
