// The merge-move operator: one fused pass for ops 0..3 on 8-bit frames with the SIMD switch on,
// else the generic sequence of whole-image operations.
#include <cstdio>

#include "common_vez/merge/merge_fused.h"
#include "vez/arithm.hpp"
#include "vez/imgproc.hpp"
#include "vez/merge.hpp"
#include "vez/simd_switch.hpp"
#include "vez/vez_assert.h"

namespace vez {

namespace {

constexpr const char *kSignature = "void vez::mergemoveOp(int, vez::InputArray, vez::InputArray, "
                                   "vez::OutputArray, int, int, int, vez::InputArray, vez::Point)";

using FusedKernel = void (*)(const uchar *, const uchar *, uchar *, int, int, size_t, size_t,
                             size_t, const Size *);
using MorphologyStep = void (*)(InputArray, OutputArray, InputArray, Point, int, int,
                                const Scalar &);

// One erosion or dilation of the clean-up: iterations 2 is one pass of the 5 x 5 square.
struct Step {
	MorphologyStep run;
	int iterations;
};

struct Sequence {
	FusedKernel fused; // null: the generic steps on every path
	Step first, second;
};

const Sequence kSequences[] = {
        {MergeErode2Dilate1_8u, {erode, 2}, {dilate, 1}},
        {MergeErode1Dilate2_8u, {erode, 1}, {dilate, 2}},
        {MergeDilate2Erode1_8u, {dilate, 2}, {erode, 1}},
        {MergeDilate1Erode2_8u, {dilate, 1}, {erode, 2}},
        {nullptr, {erode, 1}, {dilate, 1}},
        {nullptr, {dilate, 1}, {erode, 1}},
};

constexpr int kOps = sizeof kSequences / sizeof kSequences[0];

void unknownOperation()
{
	std::puts("MergemorphOp:unknown operation");
}

} // namespace

void mergemoveOp(int op, InputArray src1_, InputArray src2_, OutputArray dst_, int thresh,
                 int maxval, int threshold_type, InputArray kernel_, Point anchor)
{
	const Mat kernel = kernel_.getMat();
	anchor = normalizeAnchor(anchor, kernel.data ? kernel.size() : Size(3, 3));
	const Mat src1 = src1_.getMat(), src2 = src2_.getMat();
	Mat dst = dst_.getMat();
	VEZ_ASSERT(src1.type() == dst.type(), "src1.type() == dst1.type()", kSignature);
	VEZ_ASSERT(src1.size == dst.size, "src1.size == dst1.size", kSignature);
	VEZ_ASSERT(src1.type() == src2.type(), "src1.type() == src2.type()", kSignature);
	VEZ_ASSERT(src1.size == src2.size, "src1.size == src2.size", kSignature);
	VEZ_ASSERT(threshold_type == VEZ_THRESH_BINARY, "threshold_type == VEZ_THRESH_BINARY",
	           kSignature);
	VEZ_ASSERT(src1.rows >= 4 && src1.cols % 16 == 0, "(src1.rows >= 4)&&(src1.cols%16 == 0)",
	           kSignature);
	const Sequence *sequence = op >= 0 && op < kOps ? &kSequences[op] : nullptr;

	if (isSimdEnabled()) {
		if (src1.type() != VEZ_8UC1) {
			std::puts("mat type is not VEZ_8UC1");
			return;
		}
		if (!sequence) {
			unknownOperation();
			return;
		}
		if (sequence->fused) {
			// Read as single values, the steps and the size hold for two-dimensional
			// matrices only; others stop in the header's own assertions.
			const Size size = src1.size();
			sequence->fused(src1.data, src2.data, dst.data, thresh, maxval, src1.step,
			                src2.step, dst.step, &size);
			return;
		}
	}
	absdiff(src1, src2, dst);
	threshold(dst, dst, thresh, maxval, VEZ_THRESH_BINARY);
	if (!sequence) {
		unknownOperation();
		return;
	}
	// A header over the destination's own rows only: a destination inside a larger frame must
	// not take the frame's pixels beyond its edges into the minima and maxima, or its mask
	// would differ from the fused one.
	Mat mask(dst.rows, dst.cols, dst.type(), dst.data, dst.step);
	for (const Step &step : {sequence->first, sequence->second})
		step.run(mask, mask, Mat(), anchor, step.iterations, BORDER_CONSTANT,
		         morphologyDefaultBorderValue());
}

void mergemove(InputArray src1, InputArray src2, OutputArray dst, int thresh, int maxval,
               int threshold_type, int op, InputArray kernel, Point anchor)
{
	mergemoveOp(op, src1, src2, dst, thresh, maxval, threshold_type, kernel, anchor);
}

} // namespace vez
