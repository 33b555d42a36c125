// Blur: the fixed 3x3 mean's worked examples, every width around the vector byte count and heights
// from one row, regions of a parent, in place, both kernels against a plain statement of the
// mean; the five-argument form's two paths; the type message and the preconditions.
#include <algorithm>
#include <cstdint>
#include <random>
#include <string>

#include <gtest/gtest.h>

#include "common_vez/core/vez2.h"
#include "tests/common_vez/core/scoped_simd.h"
#include "tests/common_vez/imgproc/reference.h"
#include "tests/support/capture.h"
#include "vez/imgproc.hpp"

namespace {

using imgproc_test::copyOf;
using imgproc_test::firstDifference;
using imgproc_test::randomImage;
using vez::Mat;
using vez::Point;
using vez::Rect;
using vez::Size;
using zercam::test::printed_by;

// The mean with every coordinate clamped into the image.
Mat referenceMean(const Mat &src)
{
	Mat out(src.rows, src.cols, VEZ_8UC1);
	auto at = [&](int y, int x) {
		return src.at<uint8_t>(std::clamp(y, 0, src.rows - 1),
		                       std::clamp(x, 0, src.cols - 1));
	};
	for (int y = 0; y < src.rows; y++)
		for (int x = 0; x < src.cols; x++) {
			int sum = 0;
			for (int dy = -1; dy <= 1; dy++)
				for (int dx = -1; dx <= 1; dx++)
					sum += at(y + dy, x + dx);
			out.at<uint8_t>(y, x) = (uint8_t)(sum / 9);
		}
	return out;
}

// The vector kernel divides by 9 as a multiply-high: exact for every sum a window of nine bytes
// can have. Each 3x3 block of the image holds one sum, which the block's centre reads alone.
TEST(BlurTest, NinthAsMultiplyHighIsExact)
{
	constexpr int kMaxSum = 9 * 255;
	const int cols = 3 * (kMaxSum + 1);
	Mat src(3, cols, VEZ_8UC1), dst(3, cols, VEZ_8UC1);
	for (int sum = 0; sum <= kMaxSum; sum++)
		for (int i = 0; i < 9; i++)
			src.at<uint8_t>(i / 3, 3 * sum + i % 3) =
			        (uint8_t)std::clamp(sum - 255 * i, 0, 255);
	ScopedSimd vector(1);
	vez::blur(src, dst);
	for (int sum = 0; sum <= kMaxSum; sum++)
		ASSERT_EQ(dst.at<uint8_t>(1, 3 * sum + 1), sum / 9) << "window sum " << sum;
}

TEST(BlurTest, WorkedExamples)
{
	for (uint8_t simd : {0, 1}) {
		ScopedSimd s(simd);
		Mat flat(5, 16, VEZ_8UC1), dst(5, 16, VEZ_8UC1);
		flat = vez::Scalar(93);
		vez::blur(flat, dst);
		Mat want(5, 16, VEZ_8UC1);
		want = vez::Scalar(93);
		EXPECT_EQ(firstDifference(dst, want), "");

		Mat dot(16, 16, VEZ_8UC1), out(16, 16, VEZ_8UC1);
		dot = vez::Scalar(0);
		dot.at<uint8_t>(5, 5) = 255;
		vez::blur(dot, out);
		for (int y = 0; y < 16; y++)
			for (int x = 0; x < 16; x++)
				ASSERT_EQ(out.at<uint8_t>(y, x),
				          (y >= 4 && y <= 6 && x >= 4 && x <= 6) ? 28 : 0)
				        << y << "," << x << " simd " << +simd;

		dot = vez::Scalar(0);
		dot.at<uint8_t>(0, 0) = 255;
		vez::blur(dot, out);
		EXPECT_EQ(out.at<uint8_t>(0, 0), 113);
		EXPECT_EQ(out.at<uint8_t>(1, 0), 56);
		EXPECT_EQ(out.at<uint8_t>(0, 1), 56);
		EXPECT_EQ(out.at<uint8_t>(1, 1), 28);
		EXPECT_EQ(out.at<uint8_t>(2, 2), 0);
	}
}

// Both kernels, out of place and in place, on regions of a parent at varying offsets.
TEST(BlurTest, EveryWidthAndHeightInRegionsAndInPlace)
{
	std::mt19937 rng(120);
	const int step = (int)vez::v2::kBytes;
	std::vector<int> widths;
	for (int w = step; w <= 4 * step + 1; w++)
		widths.push_back(w);
	widths.insert(widths.end(), {640, 641, 655});
	for (int width : widths)
		for (int height = 1; height <= 9; height++) {
			const Mat parent = randomImage(height + 3, width + 5, VEZ_8UC1, rng);
			const Mat src(parent, Rect(rng() % 5, rng() % 3, width, height));
			const Mat want = referenceMean(src);
			const std::string what =
			        std::to_string(width) + "x" + std::to_string(height);
			for (uint8_t simd : {0, 1}) {
				ScopedSimd s(simd);
				Mat dst(height, width, VEZ_8UC1);
				vez::blur(src, dst);
				ASSERT_EQ(firstDifference(dst, want), "")
				        << what << " simd " << +simd;
				Mat same;
				src.copyTo(same);
				vez::blur(same, same);
				ASSERT_EQ(firstDifference(same, want), "")
				        << what << " in place, simd " << +simd;
			}
		}
}

// A region blurred in place inside its parent, and a destination overlapping its source one row
// further down: each reads the source rows before they are overwritten.
TEST(BlurTest, OverlappingSourceAndDestination)
{
	std::mt19937 rng(121);
	for (uint8_t simd : {0, 1}) {
		ScopedSimd s(simd);
		Mat parent = randomImage(12, 40, VEZ_8UC1, rng);
		Mat region(parent, Rect(3, 2, 33, 8));
		const Mat want = referenceMean(copyOf(region));
		vez::blur(region, region);
		EXPECT_EQ(firstDifference(region, want), "") << +simd;

		Mat image = randomImage(12, 40, VEZ_8UC1, rng);
		const Mat upper(image, Rect(0, 0, 40, 11));
		Mat lower(image, Rect(0, 1, 40, 11));
		const Mat wantShifted = referenceMean(copyOf(upper));
		vez::blur(upper, lower);
		EXPECT_EQ(firstDifference(lower, wantShifted), "") << +simd;
	}
}

TEST(BlurTest, FiveArgumentForm)
{
	std::mt19937 rng(122);
	const Mat src = randomImage(13, 37, VEZ_8UC1, rng);
	{
		// Switch off: the normalised box filter of any window, anchor and border.
		ScopedSimd s(0);
		Mat got(1, 16, VEZ_8UC1), want;
		vez::blur(src, got, Size(5, 5), Point(-1, -1), vez::BORDER_REFLECT);
		vez::boxFilter(src, want, -1, Size(5, 5), Point(-1, -1), true, vez::BORDER_REFLECT);
		EXPECT_EQ(firstDifference(got, want), "");
		const Mat wide = randomImage(6, 20, VEZ_16SC3, rng);
		Mat got16(6, 20, VEZ_16SC3), want16;
		vez::blur(wide, got16, Size(3, 5), Point(0, 4), vez::BORDER_CONSTANT);
		vez::boxFilter(wide, want16, -1, Size(3, 5), Point(0, 4), true,
		               vez::BORDER_CONSTANT);
		EXPECT_EQ(firstDifference(got16, want16), "");
	}
	// Switch on: the fixed 3x3 mean whatever was asked for.
	Mat got(13, 37, VEZ_8UC1);
	vez::blur(src, got, Size(5, 5), Point(0, 0), vez::BORDER_CONSTANT);
	EXPECT_EQ(firstDifference(got, referenceMean(src)), "");
}

TEST(BlurTest, OtherTypesPrintAndLeaveDstAlone)
{
	const Mat src(4, 16, VEZ_16UC1);
	Mat dst(4, 16, VEZ_16UC1);
	dst = vez::Scalar(5);
	auto untouched = [&] {
		for (int y = 0; y < 4; y++)
			for (int x = 0; x < 16; x++)
				if (dst.at<uint16_t>(y, x) != 5)
					return false;
		return true;
	};
	EXPECT_EQ(printed_by([&] { vez::blur(src, dst, Size(3, 3)); }),
	          "mat type is not VEZ_8UC1\n");
	EXPECT_TRUE(untouched());
	for (uint8_t simd : {0, 1}) {
		ScopedSimd s(simd);
		EXPECT_EQ(printed_by([&] { vez::blur(src, dst); }), "mat type is not VEZ_8UC1\n");
		EXPECT_TRUE(untouched());
	}
}

TEST(BlurDeathTest, Preconditions)
{
	const Mat src(4, 16, VEZ_8UC1), narrow(4, 15, VEZ_8UC1);
	Mat dst(4, 16, VEZ_8UC1), narrowDst(4, 15, VEZ_8UC1), empty, shorter(3, 16, VEZ_8UC1),
	        threeChannel(4, 16, VEZ_8UC3);
	const std::string widths = "\\(src.cols >= 16\\)&&\\(dst.cols >= 16\\)";
	EXPECT_DEATH(vez::blur(narrow, dst), widths);
	EXPECT_DEATH(vez::blur(src, narrowDst), widths);
	EXPECT_DEATH(vez::blur(src, empty, Size(3, 3)), widths);
	{
		ScopedSimd s(0);
		EXPECT_DEATH(vez::blur(narrow, dst, Size(3, 3)), widths);
	}
	const std::string match = "dst.size\\(\\) == src.size\\(\\) && dst.type\\(\\) == VEZ_8UC1";
	EXPECT_DEATH(vez::blur(src, shorter), "void vez::blur\\(vez::InputArray, "
	                                      "vez::OutputArray\\): Assertion `" +
	                                              match);
	EXPECT_DEATH(vez::blur(src, threeChannel, Size(3, 3)), match);
}

} // namespace
