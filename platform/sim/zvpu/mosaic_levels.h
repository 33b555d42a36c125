// Choosing and rebuilding one DC level: the dequantisation and DC-only inverse transform of the
// two standards, exact to the decoders' integer arithmetic.
#pragma once

#include <cstdint>

namespace plat::sim {

// The residual a decoder adds to every sample of a block for LEVEL.
using DcResidual = int (*)(int level, int scale, int qp);

// AVC: a 4x4 luma block's DC, and the DC of a 4:2:0 chroma block's first 4x4 block, which the
// 2x2 transform spreads to all four. SCALE is weight times the norm factor of QP % 6.
int avc_luma_dc_residual(int level, int scale, int qp);
int avc_chroma_dc_residual(int level, int scale, int qp);

// HEVC, 8-bit: the DC of a 2^LOG2 square block (LOG2 2 to 5), through the dequantisation's and
// both transform stages' 16-bit clipping. SCALE is the weight times levelScale of QP % 6.
DcResidual hevc_dc_residual(uint32_t log2);

// The level in [-MAX_LEVEL, MAX_LEVEL] whose residual over COUNT samples comes nearest to SUM,
// the sum of (source - prediction); the smaller level on ties. RESIDUAL must not fall as the
// level grows.
int nearest_level(int64_t sum, int count, int scale, int qp, int max_level, DcResidual residual);

} // namespace plat::sim
