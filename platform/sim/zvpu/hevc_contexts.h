// The HEVC contexts the mosaic coder codes with, and their initial values for the three
// initialisation types (I; P without cabac_init_flag; B without it).
#pragma once

#include <array>

#include "platform/sim/zvpu/cabac_encoder.h"

namespace plat::sim {

// The first context of each syntax element; an element's contexts follow its first.
enum HevcContext : int {
	kSplitCuFlag = 0,
	kCuSkipFlag = kSplitCuFlag + 3,
	kPredModeFlag = kCuSkipFlag + 3,
	kPartMode = kPredModeFlag + 1,
	kPrevIntraLumaPredFlag = kPartMode + 1,
	kIntraChromaPredMode = kPrevIntraLumaPredFlag + 1,
	kRqtRootCbf = kIntraChromaPredMode + 1,
	kMergeFlag = kRqtRootCbf + 1,
	kRefIdx = kMergeFlag + 1,
	kMvpFlag = kRefIdx + 2,
	kAbsMvdGreater0 = kMvpFlag + 1,
	kSplitTransformFlag = kAbsMvdGreater0 + 1,
	kCbfLuma = kSplitTransformFlag + 3,
	// Cb and Cr share them.
	kCbfChroma = kCbfLuma + 2,
	kCuQpDeltaAbs = kCbfChroma + 4,
	// Luma, then chroma.
	kTransformSkipFlag = kCuQpDeltaAbs + 2,
	kLastXPrefix = kTransformSkipFlag + 2,
	kLastYPrefix = kLastXPrefix + 18,
	kGreater1Flag = kLastYPrefix + 18,
	kGreater2Flag = kGreater1Flag + 24,
	// By coding-tree depth, then the second bin's.
	kInterPredIdc = kGreater2Flag + 6,
	kHevcContexts = kInterPredIdc + 5,
};

using HevcContexts = std::array<CabacContext, kHevcContexts>;

// The contexts of INIT_TYPE (0-2) at QP.
HevcContexts hevc_contexts(int init_type, int qp);

} // namespace plat::sim
