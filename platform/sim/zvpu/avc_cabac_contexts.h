// The AVC contexts the mosaic coder codes with, and their initial values in I slices and for
// each cabac_init_idc of P and B slices. Only the contexts its macroblocks can reach are kept, each
// under its own name; the standard's ctxIdx is in the table beside its values.
#pragma once

#include <array>
#include <cstdint>

#include "platform/sim/zvpu/cabac_encoder.h"

namespace plat::sim {

// The first context of each element the coder codes; where the element's increment varies, its
// contexts follow the first.
enum AvcContext : int {
	// I_NxN of an I slice, every neighbour I_NxN.
	kAvcMbTypeI = 0,
	// Increment 0-2: the neighbours that exist (none is skipped).
	kAvcMbSkipFlag = kAvcMbTypeI + 1,
	// The three bins of P_L0_16x16.
	kAvcMbTypeP = kAvcMbSkipFlag + 3,
	// B slices' mb_skip_flag, increments 0-2 as in P slices.
	kAvcMbSkipFlagB = kAvcMbTypeP + 3,
	// The B 16x16 types: the first bin's increments 0-2 (the neighbours that exist, none
	// skipped or direct), then the second bin's, then the two of the later bins.
	kAvcMbTypeB = kAvcMbSkipFlagB + 3,
	// The first bin of each component when the neighbours' differences are zero, in either
	// list.
	kAvcMvdX = kAvcMbTypeB + 6,
	kAvcMvdY = kAvcMvdX + 1,
	// Increments 0-3 of the first bin, then the second's and the rest's.
	kAvcRefIdx = kAvcMvdY + 1,
	// After a macroblock whose delta is zero.
	kAvcMbQpDelta = kAvcRefIdx + 6,
	// Every neighbour DC.
	kAvcIntraChromaPredMode = kAvcMbQpDelta + 1,
	kAvcPrevIntra4x4PredModeFlag = kAvcIntraChromaPredMode + 1,
	// Every neighbour's luma coded.
	kAvcCbpLuma = kAvcPrevIntra4x4PredModeFlag + 1,
	// Increments 0-3 of the first bin, then the second bin's with no neighbour's AC.
	kAvcCbpChroma = kAvcCbpLuma + 1,
	// coded_block_flag of luma 4x4 blocks, then of chroma DC, increments 0-3.
	kAvcLumaCodedBlockFlag = kAvcCbpChroma + 5,
	kAvcChromaDcCodedBlockFlag = kAvcLumaCodedBlockFlag + 4,
	// A block's only coefficient, first in scan order: its significance, last flag, and the
	// first and further bins of its level.
	kAvcLumaSignificant = kAvcChromaDcCodedBlockFlag + 4,
	kAvcLumaLast = kAvcLumaSignificant + 1,
	kAvcLumaLevelFirst = kAvcLumaLast + 1,
	kAvcLumaLevelRest = kAvcLumaLevelFirst + 1,
	kAvcChromaDcSignificant = kAvcLumaLevelRest + 1,
	kAvcChromaDcLast = kAvcChromaDcSignificant + 1,
	kAvcChromaDcLevelFirst = kAvcChromaDcLast + 1,
	kAvcChromaDcLevelRest = kAvcChromaDcLevelFirst + 1,
	// Every neighbour's flag clear.
	kAvcTransformSize8x8Flag = kAvcChromaDcLevelRest + 1,
	kAvcContexts = kAvcTransformSize8x8Flag + 1,
};

using AvcContexts = std::array<CabacContext, kAvcContexts>;

// The contexts of an I slice (INTRA), or of a P or B slice of CABAC_INIT_IDC (0-2), at QP.
AvcContexts avc_contexts(bool intra, uint32_t cabac_init_idc, int qp);

} // namespace plat::sim
