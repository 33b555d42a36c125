// The factories of the morphology row and column filters: one member per operation and depth.
#include <cstdio>

#include "common_vez/imgproc/morph_filters.h"
#include "vez/imgproc.hpp"

namespace vez {

namespace {

// Handed to VEZ_ASSERT through the shared requireOperation, so the assertion carries the factory's
// signature and not the helper's.
constexpr const char *kRowSignature =
        "vez::Ptr<vez::BaseRowFilter> vez::getMorphologyRowFilter(int, int, int, int)";
constexpr const char *kColumnSignature =
        "vez::Ptr<vez::BaseColumnFilter> vez::getMorphologyColumnFilter(int, int, int, int)";

// Both factories compare op with MORPH_ERODE alone and build a maximum filter otherwise, so this
// check must come before their switch.
void requireOperation(int op, const char *signature)
{
	VEZ_ASSERT(op == MORPH_ERODE || op == MORPH_DILATE,
	           "op == MORPH_ERODE || op == MORPH_DILATE", signature);
}

} // namespace

Ptr<BaseRowFilter> getMorphologyRowFilter(int op, int type, int ksize, int anchor)
{
	// A negative anchor means the centre: ksize 3 gives 1, ksize 4 gives 2.
	if (anchor < 0)
		anchor = ksize / 2;
	requireOperation(op, kRowSignature);
	// Only the depth selects the filter; the channel count arrives with each row as cn.
	switch (VEZ_MAT_DEPTH(type)) {
	case VEZ_8U:
		if (op == MORPH_ERODE)
			return Ptr<BaseRowFilter>(
			        new MorphRowFilter<MinOp<uchar>, MorphRowIVec<VMin8u>>(ksize,
			                                                               anchor));
		return Ptr<BaseRowFilter>(
		        new MorphRowFilter<MaxOp<uchar>, MorphRowIVec<VMax8u>>(ksize, anchor));
	// MorphRowNoVec reports 0 elements done, so the scalar loops cover the whole row.
	case VEZ_32F:
		if (op == MORPH_ERODE)
			return Ptr<BaseRowFilter>(
			        new MorphRowFilter<MinOp<float>, MorphRowNoVec>(ksize, anchor));
		return Ptr<BaseRowFilter>(
		        new MorphRowFilter<MaxOp<float>, MorphRowNoVec>(ksize, anchor));
	// The empty pointer makes rectangleEngine return an empty engine, on which morphologyOp stops
	// before creating dst. The number printed is the whole type, not just its depth.
	default:
		std::puts("depth != VEZ_8U");
		std::printf("error VEZ_StsNotImplemented :Unsupported data type (=%d)\n", type);
		return Ptr<BaseRowFilter>();
	}
}

Ptr<BaseColumnFilter> getMorphologyColumnFilter(int op, int type, int ksize, int anchor)
{
	if (anchor < 0)
		anchor = ksize / 2;
	requireOperation(op, kColumnSignature);
	switch (VEZ_MAT_DEPTH(type)) {
	// While the SIMD switch is on, MorphColumnIVec asserts that every source row is aligned to
	// kFilterRowAlignment.
	case VEZ_8U:
		if (op == MORPH_ERODE)
			return Ptr<BaseColumnFilter>(
			        new MorphColumnFilter<MinOp<uchar>, MorphColumnIVec<VMin8u>>(
			                ksize, anchor));
		return Ptr<BaseColumnFilter>(
		        new MorphColumnFilter<MaxOp<uchar>, MorphColumnIVec<VMax8u>>(ksize,
		                                                                     anchor));
	// Without a vector prefix the scalar loops start at column 0, still sharing work between pairs
	// of output rows.
	case VEZ_32F:
		if (op == MORPH_ERODE)
			return Ptr<BaseColumnFilter>(
			        new MorphColumnFilter<MinOp<float>, MorphColumnNoVec>(ksize,
			                                                              anchor));
		return Ptr<BaseColumnFilter>(
		        new MorphColumnFilter<MaxOp<float>, MorphColumnNoVec>(ksize, anchor));
	default:
		std::puts("depth != VEZ_8U");
		std::printf("error VEZ_StsNotImplemented: Unsupported data type (=%d)\n", type);
		return Ptr<BaseColumnFilter>();
	}
}

} // namespace vez
