// Merge-move: every op on random frame pairs of the specified widths and heights, fused path ==
// generic path == a direct per-pixel statement, in place and on regions of wider frames; the
// edge cases of the threshold, the anchor, the plain entry and the printed refusals; the
// preconditions.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common_vez/merge/merge_fused.h"
#include "tests/common_vez/core/scoped_simd.h"
#include "tests/support/capture.h"
#include "vez/imgproc.hpp"
#include "vez/merge.hpp"

namespace {

using vez::Mat;
using vez::Point;
using zercam::test::printed_by;

// The op's two squares as (is erosion, radius), straight from the operation table.
struct Square {
	bool erosion;
	int radius;
};
const Square kOps[6][2] = {{{true, 2}, {false, 1}}, {{true, 1}, {false, 2}},
                           {{false, 2}, {true, 1}}, {{false, 1}, {true, 2}},
                           {{true, 1}, {false, 1}}, {{false, 1}, {true, 1}}};

// The minimum or maximum over the square around each pixel, taking only pixels inside the frame.
std::vector<uint8_t> square(const std::vector<uint8_t> &in, int rows, int cols, Square s)
{
	std::vector<uint8_t> out(in.size());
	for (int y = 0; y < rows; y++)
		for (int x = 0; x < cols; x++) {
			uint8_t v = s.erosion ? 255 : 0;
			for (int j = std::max(y - s.radius, 0);
			     j <= std::min(y + s.radius, rows - 1); j++)
				for (int i = std::max(x - s.radius, 0);
				     i <= std::min(x + s.radius, cols - 1); i++) {
					const uint8_t p = in[(size_t)j * cols + i];
					v = s.erosion ? std::min(v, p) : std::max(v, p);
				}
			out[(size_t)y * cols + x] = v;
		}
	return out;
}

std::vector<uint8_t> expectedMask(int op, const Mat &a, const Mat &b, int thresh, int maxval)
{
	std::vector<uint8_t> mask((size_t)a.rows * a.cols);
	for (int y = 0; y < a.rows; y++)
		for (int x = 0; x < a.cols; x++)
			mask[(size_t)y * a.cols + x] =
			        std::abs(a.ptr(y)[x] - b.ptr(y)[x]) > thresh ? maxval : 0;
	for (const Square &s : kOps[op])
		mask = square(mask, a.rows, a.cols, s);
	return mask;
}

std::vector<uint8_t> pixels(const Mat &m)
{
	std::vector<uint8_t> out;
	for (int y = 0; y < m.rows; y++)
		out.insert(out.end(), m.ptr(y), m.ptr(y) + m.cols);
	return out;
}

// Second frames that differ from the first by a spread of amounts, so every threshold sees both
// sides.
void randomPair(Mat &a, Mat &b, std::mt19937 &rng)
{
	for (int y = 0; y < a.rows; y++)
		for (int x = 0; x < a.cols; x++) {
			a.ptr(y)[x] = (uint8_t)rng();
			b.ptr(y)[x] = (uint8_t)std::clamp<int>(
			        a.ptr(y)[x] + (int)(rng() % 161) - 80, 0, 255);
		}
}

Mat merged(int op, const Mat &a, const Mat &b, int thresh, int maxval, uint8_t simd)
{
	ScopedSimd scope(simd);
	Mat dst(a.rows, a.cols, VEZ_8UC1);
	vez::mergemove(a, b, dst, thresh, maxval, VEZ_THRESH_BINARY, 0 + op, Mat(), Point(-1, -1));
	return dst;
}

TEST(MergeMoveTest, EveryOpFusedEqualsGenericEqualsDirectStatement)
{
	std::mt19937 rng(31);
	std::vector<vez::Size> sizes;
	for (int width : {16, 32, 48, 640})
		for (int height : {4, 5, 6, 7, 8, 360})
			sizes.emplace_back(width, height);
	for (const vez::Size &size : sizes)
		for (int op = 0; op < 6; op++)
			for (int maxval : {1, 255}) {
				Mat a(size.height, size.width, VEZ_8UC1),
				        b(a.rows, a.cols, VEZ_8UC1);
				randomPair(a, b, rng);
				const int thresh = size.height == 360 ? 30 : (int)(rng() % 256);
				const auto want = expectedMask(op, a, b, thresh, maxval);
				for (uint8_t simd : {1, 0})
					ASSERT_EQ(pixels(merged(op, a, b, thresh, maxval, simd)),
					          want)
					        << size.width << "x" << size.height << " op " << op
					        << " thresh " << thresh << " maxval " << maxval
					        << " simd " << (int)simd;
			}
}

// The operator hands the kernels whole vectors only; the kernels themselves take any width, the
// bytes past the last whole vector (and rows of bytes alone) included. The widths give their
// unrolled vector loops every count of steps left over, up to four.
TEST(MergeMoveTest, FusedKernelsOnWidthsWithATail)
{
	using Kernel = decltype(&vez::MergeErode2Dilate1_8u);
	const Kernel kernels[4] = {vez::MergeErode2Dilate1_8u, vez::MergeErode1Dilate2_8u,
	                           vez::MergeDilate2Erode1_8u, vez::MergeDilate1Erode2_8u};
	std::mt19937 rng(36);
	for (int width : {1, 2, 15, 17, 31, 33, 50, 79, 81})
		for (int height : {1, 2, 5, 9})
			for (int op = 0; op < 4; op++) {
				Mat a(height, width, VEZ_8UC1), b(height, width, VEZ_8UC1),
				        dst(height, width, VEZ_8UC1);
				randomPair(a, b, rng);
				const vez::Size size(width, height);
				kernels[op](a.data, b.data, dst.data, 40, 255, a.step, b.step,
				            dst.step, &size);
				ASSERT_EQ(pixels(dst), expectedMask(op, a, b, 40, 255))
				        << width << "x" << height << " op " << op;
			}
}

TEST(MergeMoveTest, EveryThresholdOnOneFrame)
{
	std::mt19937 rng(32);
	Mat a(6, 48, VEZ_8UC1), b(6, 48, VEZ_8UC1);
	randomPair(a, b, rng);
	for (int thresh = 0; thresh < 256; thresh++)
		for (int op = 0; op < 6; op++)
			for (uint8_t simd : {1, 0})
				ASSERT_EQ(pixels(merged(op, a, b, thresh, 255, simd)),
				          expectedMask(op, a, b, thresh, 255))
				        << thresh << " op " << op << " simd " << (int)simd;
}

// A difference equal to thresh is not above it; maxval 1 gives a 0/1 mask.
TEST(MergeMoveTest, DifferenceEqualToThresholdGivesZero)
{
	for (uint8_t simd : {1, 0}) {
		Mat a(4, 16, VEZ_8UC1), b(4, 16, VEZ_8UC1);
		a = vez::Scalar(100);
		b = vez::Scalar(120);
		EXPECT_EQ(pixels(merged(4, a, b, 20, 1, simd)), std::vector<uint8_t>(64, 0));
		EXPECT_EQ(pixels(merged(4, a, b, 19, 1, simd)), std::vector<uint8_t>(64, 1));
	}
}

// dst may be either source: each path reads a source row before writing the same mask row.
TEST(MergeMoveTest, DestinationMayBeASource)
{
	std::mt19937 rng(33);
	for (int op = 0; op < 6; op++)
		for (uint8_t simd : {1, 0})
			for (int which : {1, 2}) {
				Mat a(9, 32, VEZ_8UC1), b(9, 32, VEZ_8UC1);
				randomPair(a, b, rng);
				const auto want = expectedMask(op, a, b, 40, 255);
				ScopedSimd scope(simd);
				Mat &dst = which == 1 ? a : b;
				vez::mergemove(a, b, dst, 40, 255, VEZ_THRESH_BINARY, op, Mat(),
				               Point(-1, -1));
				EXPECT_EQ(pixels(dst), want)
				        << op << " " << (int)simd << " " << which;
			}
}

// Regions of wider frames: every path walks rows by their own steps and leaves the parent's other
// bytes alone.
TEST(MergeMoveTest, RegionsOfWiderFrames)
{
	std::mt19937 rng(34);
	for (int op = 0; op < 6; op++)
		for (uint8_t simd : {1, 0}) {
			Mat pa(12, 80, VEZ_8UC1), pb(12, 80, VEZ_8UC1), pd(14, 64, VEZ_8UC1);
			randomPair(pa, pb, rng);
			pd = vez::Scalar(77);
			const Mat a(pa, vez::Rect(3, 1, 32, 10)), b(pb, vez::Rect(30, 2, 32, 10));
			Mat d(pd, vez::Rect(16, 2, 32, 10));
			{
				ScopedSimd scope(simd);
				vez::mergemove(a, b, d, 60, 1, VEZ_THRESH_BINARY, op, Mat(),
				               Point(-1, -1));
			}
			EXPECT_EQ(pixels(d), expectedMask(op, a, b, 60, 1))
			        << op << " " << (int)simd;
			d = vez::Scalar(77);
			EXPECT_EQ(pixels(pd), std::vector<uint8_t>(14 * 64, 77));
		}
}

// The kernel counts only by its size: a 5 x 5 kernel's centre (2, 2) still fits the 3 x 3 square
// the steps use, and gives the empty kernel's mask; the plain entry's NULL element is the 3 x 3
// rectangle anchored at (1, 1).
TEST(MergeMoveTest, KernelAndPlainEntry)
{
	std::mt19937 rng(35);
	Mat a(8, 32, VEZ_8UC1), b(8, 32, VEZ_8UC1);
	randomPair(a, b, rng);
	const Mat five = vez::getStructuringElement(vez::MORPH_RECT, vez::Size(5, 5));
	for (int op = 0; op < 6; op++)
		for (uint8_t simd : {1, 0}) {
			ScopedSimd scope(simd);
			const auto want = expectedMask(op, a, b, 25, 255);
			Mat dst(8, 32, VEZ_8UC1);
			vez::mergemoveOp(op, a, b, dst, 25, 255, VEZ_THRESH_BINARY, five,
			                 Point(-1, -1));
			EXPECT_EQ(pixels(dst), want) << op;

			VezMat ha = vezMat(8, 32, VEZ_8UC1, a.data),
			       hb = vezMat(8, 32, VEZ_8UC1, b.data);
			std::vector<uint8_t> viaNull(256), viaRect(256);
			VezMat hn = vezMat(8, 32, VEZ_8UC1, viaNull.data());
			VezMat hr = vezMat(8, 32, VEZ_8UC1, viaRect.data());
			vezMergeMove(&ha, &hb, &hn, 25, 255, VEZ_THRESH_BINARY, nullptr, op);
			IftConvKernel *rect =
			        vezCreateStructuringElementEx(3, 3, 1, 1, VEZ_SHAPE_RECT, nullptr);
			vezMergeMove(&ha, &hb, &hr, 25, 255, VEZ_THRESH_BINARY, rect, op);
			vezReleaseStructuringElement(&rect);
			EXPECT_EQ(viaNull, want) << op;
			EXPECT_EQ(viaRect, want) << op;
		}
}

// An op outside 0..5: the switch on prints and leaves dst alone, the switch off leaves the
// thresholded difference. A 16-bit frame with the switch on prints and leaves dst alone.
TEST(MergeMoveTest, RefusalsPrintAndLeaveTheDestination)
{
	Mat a(4, 16, VEZ_8UC1), b(4, 16, VEZ_8UC1);
	a = vez::Scalar(10);
	b = vez::Scalar(50);
	for (int op : {6, -1}) {
		Mat dst(4, 16, VEZ_8UC1);
		dst = vez::Scalar(9);
		{
			ScopedSimd scope(1);
			EXPECT_EQ(printed_by([&] {
				          vez::mergemove(a, b, dst, 5, 1, VEZ_THRESH_BINARY, op,
				                         Mat(), Point(-1, -1));
			          }),
			          "MergemorphOp:unknown operation\n");
		}
		EXPECT_EQ(pixels(dst), std::vector<uint8_t>(64, 9));
		{
			ScopedSimd scope(0);
			EXPECT_EQ(printed_by([&] {
				          vez::mergemove(a, b, dst, 5, 1, VEZ_THRESH_BINARY, op,
				                         Mat(), Point(-1, -1));
			          }),
			          "MergemorphOp:unknown operation\n");
		}
		EXPECT_EQ(pixels(dst), std::vector<uint8_t>(64, 1));
	}
	Mat w1(4, 16, VEZ_16UC1), w2(4, 16, VEZ_16UC1), wd(4, 16, VEZ_16UC1);
	w1 = vez::Scalar(1000);
	w2 = vez::Scalar(0);
	wd = vez::Scalar(7);
	ScopedSimd scope(1);
	EXPECT_EQ(printed_by([&] {
		          vez::mergemove(w1, w2, wd, 5, 1, VEZ_THRESH_BINARY, 1, Mat(),
		                         Point(-1, -1));
	          }),
	          "mat type is not VEZ_8UC1\n");
	for (int y = 0; y < 4; y++)
		for (int x = 0; x < 16; x++)
			ASSERT_EQ(wd.at<uint16_t>(y, x), 7);
}

TEST(MergeMoveDeathTest, Preconditions)
{
	const std::string signature =
	        "void vez::mergemoveOp\\(int, vez::InputArray, vez::InputArray, vez::OutputArray, "
	        "int, int, int, vez::InputArray, vez::Point\\): Assertion `";
	const Mat a(4, 16, VEZ_8UC1), three(3, 16, VEZ_8UC1), hundred(4, 100, VEZ_8UC1);
	Mat dst(4, 16, VEZ_8UC1), unallocated, dst3(3, 16, VEZ_8UC1), dst100(4, 100, VEZ_8UC1);
	const auto run = [](const Mat &s, Mat &d, int type) {
		vez::mergemove(s, s, d, 5, 1, type, 1, Mat(), Point(-1, -1));
	};
	for (uint8_t simd : {1, 0}) {
		ScopedSimd scope(simd);
		EXPECT_DEATH(run(a, unallocated, VEZ_THRESH_BINARY),
		             signature + "src1.size == dst1.size'");
		EXPECT_DEATH(run(a, dst, VEZ_THRESH_BINARY_INV),
		             signature + "threshold_type == VEZ_THRESH_BINARY'");
		EXPECT_DEATH(run(three, dst3, VEZ_THRESH_BINARY),
		             signature + "\\(src1.rows >= 4\\)&&\\(src1.cols%16 == 0\\)'");
		EXPECT_DEATH(run(hundred, dst100, VEZ_THRESH_BINARY),
		             signature + "\\(src1.rows >= 4\\)&&\\(src1.cols%16 == 0\\)'");
		EXPECT_DEATH(vez::mergemove(a, a, dst, 5, 1, 0, 1, Mat(), Point(3, 0)),
		             "anchor.inside\\(Rect\\(0, 0, ksize.width, ksize.height\\)\\)");
	}
}

// The anchor is checked against the 3 x 3 square on the generic path only: a 7 x 7 kernel's
// centre (3, 3) runs fused and stops the generic steps. A 16-bit frame with the switch off stops
// in the absolute difference, whose destination must be 8-bit.
TEST(MergeMoveDeathTest, GenericPathOnly)
{
	const Mat a(4, 16, VEZ_8UC1),
	        seven = vez::getStructuringElement(vez::MORPH_RECT, vez::Size(7, 7));
	Mat dst(4, 16, VEZ_8UC1);
	{
		ScopedSimd scope(1);
		vez::mergemove(a, a, dst, 5, 1, 0, 1, seven, Point(-1, -1));
	}
	ScopedSimd scope(0);
	EXPECT_DEATH(vez::mergemove(a, a, dst, 5, 1, 0, 1, seven, Point(-1, -1)),
	             "anchor.inside\\(Rect\\(0, 0, ksize.width, ksize.height\\)\\)");
	const Mat w(4, 16, VEZ_16UC1);
	Mat wd(4, 16, VEZ_16UC1);
	EXPECT_DEATH(vez::mergemove(w, w, wd, 5, 1, 0, 1, Mat(), Point(-1, -1)),
	             "\\(dst.type\\(\\)==0\\)");
}

} // namespace
