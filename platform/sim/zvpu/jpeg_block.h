// One 8x8 block of a baseline JPEG picture: the forward DCT of its level-shifted samples, rounded
// to integers, and their quantisation with the channel's reciprocals.
#pragma once

#include <array>
#include <cstdint>

#include "platform/sim/zvpu/jpeg_ep1.h"

namespace plat::sim {

// Raster positions of the coefficients in zig-zag order.
extern const std::array<uint8_t, 64> kJpegZigZag;

// SAMPLES in raster order, 0-255; the levels come back in raster order. With 8-bit samples a DC
// level stays within 1024 in magnitude and an AC level within 1023, so DC differences take at
// most category 11 and AC levels size 10.
std::array<int32_t, 64> quantise_block(const std::array<uint8_t, 64> &samples,
                                       const JpegQuant &quant);

} // namespace plat::sim
