// Adaptive threshold: the uniform frame, the integer delta of each type (also far beyond the pixel
// range), in place, a negative maximum, the refused methods and types, the plain-header entry
// and the preconditions. Random images and block sizes are checked by the numpy oracle.
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <string>

#include <gtest/gtest.h>

#include "tests/common_vez/imgproc/reference.h"
#include "tests/support/capture.h"
#include "vez/imgproc.hpp"
#include "vez/imgproc_c.h"

namespace {

using imgproc_test::copyOf;
using imgproc_test::firstDifference;
using imgproc_test::randomImage;
using vez::Mat;
using vez::Point;
using vez::Size;
using zercam::test::printed_by;

// maxValue where pixel - mean > -idelta (type 0) or <= -idelta (type 1), the means from the box
// filter with a zero border.
Mat expected(const Mat &src, int blockSize, int type, int64_t idelta, uint8_t maxValue)
{
	// The mean is kept as bytes, so it is already rounded to a whole number when the pixel is
	// compared with it.
	Mat mean, out(src.rows, src.cols, VEZ_8UC1);
	vez::boxFilter(src, mean, VEZ_8U, Size(blockSize, blockSize), Point(-1, -1), true,
	               vez::BORDER_CONSTANT);
	for (int y = 0; y < src.rows; y++)
		for (int x = 0; x < src.cols; x++) {
			// Both bytes widen to int before the subtraction, so a pixel darker than its mean
			// gives a negative value. The 64-bit type suits idelta, which reaches +-3000000000
			// below.
			const int64_t d = src.at<uint8_t>(y, x) - mean.at<uint8_t>(y, x);
			const bool above = d > -idelta;
			// The outer equality flips the test for the inverse type. Pixel 100, mean 103 and
			// idelta 3 give d = -3, which is not above -3: binary writes 0, inverse writes
			// maxValue.
			out.at<uint8_t>(y, x) = (type == VEZ_THRESH_BINARY) == above ? maxValue : 0;
		}
	return out;
}

// The frame's means include the zeros outside: 89 at the corners, 133 on the edges.
TEST(AdaptiveThresholdTest, UniformImageLightsItsFrame)
{
	Mat src(6, 7, VEZ_8UC1), dst;
	src = vez::Scalar(200);
	// Inside the frame the mean is 200 and the difference 0 is not above 0, so the pixel stays
	// dark. An edge pixel is 200 - 133 = 67 above its mean and lights up.
	vez::adaptiveThreshold(src, dst, 255, VEZ_ADAPTIVE_THRESH_MEAN, VEZ_THRESH_BINARY, 3, 0);
	ASSERT_EQ(dst.type(), VEZ_8UC1);
	for (int y = 0; y < 6; y++)
		for (int x = 0; x < 7; x++) {
			const bool frame = y == 0 || y == 5 || x == 0 || x == 6;
			EXPECT_EQ(dst.at<uint8_t>(y, x), frame ? 255 : 0) << y << "," << x;
		}
}

// delta's ceiling (type 0) or floor (type 1), kept within +-1024 where no entry changes.
TEST(AdaptiveThresholdTest, IntegerDeltaOfEachType)
{
	struct Case {
		double delta;
		int type;
		int64_t idelta;
	};
	const double nan = std::numeric_limits<double>::quiet_NaN();
	// With a fractional delta the types are not complements: 2.5 lights d > -3 in binary and d <=
	// -2 in inverse, so both light d = -2. Differences stay within +-255, so +-3e9 must light the
	// whole image or none of it; wrapped to 32 bits, 3e9 would turn negative and flip the result.
	const Case cases[] = {
	        {2.5, VEZ_THRESH_BINARY, 3},
	        {2.5, VEZ_THRESH_BINARY_INV, 2},
	        {-2.5, VEZ_THRESH_BINARY, -2},
	        {-2.5, VEZ_THRESH_BINARY_INV, -3},
	        {0, VEZ_THRESH_BINARY, 0},
	        {7, VEZ_THRESH_BINARY_INV, 7},
	        {3e9, VEZ_THRESH_BINARY, 3000000000},
	        {-3e9, VEZ_THRESH_BINARY, -3000000000},
	        {3e9, VEZ_THRESH_BINARY_INV, 3000000000},
	        {-3e9, VEZ_THRESH_BINARY_INV, -3000000000},
	        {nan, VEZ_THRESH_BINARY, 0},
	};
	std::mt19937 rng(109);
	const Mat src = randomImage(23, 31, VEZ_8UC1, rng);
	// Block 31 exceeds the 23 rows, so each window reaches the zero border above or below the
	// image.
	for (const Case &c : cases)
		for (int blockSize : {3, 5, 31}) {
			Mat dst;
			// The fractional maximum 200.5 must be written as 200, not 201.
			vez::adaptiveThreshold(src, dst, 200.5, VEZ_ADAPTIVE_THRESH_MEAN, c.type,
			                       blockSize, c.delta);
			EXPECT_EQ(firstDifference(dst,
			                          expected(src, blockSize, c.type, c.idelta, 200)),
			          "")
			        << c.delta << " type " << c.type << " block " << blockSize;
		}
}

TEST(AdaptiveThresholdTest, InPlaceEqualsOutOfPlace)
{
	std::mt19937 rng(110);
	for (int blockSize = 3; blockSize <= 31; blockSize += 2) {
		const Mat src = randomImage(20, 33, VEZ_8UC1, rng);
		Mat apart, inPlace = copyOf(src);
		vez::adaptiveThreshold(src, apart, 255, VEZ_ADAPTIVE_THRESH_MEAN,
		                       VEZ_THRESH_BINARY_INV, blockSize, 1.5);
		// Neighbouring windows still need the original pixels, so writing results before their
		// means are taken would make this differ from the separate destination.
		vez::adaptiveThreshold(inPlace, inPlace, 255, VEZ_ADAPTIVE_THRESH_MEAN,
		                       VEZ_THRESH_BINARY_INV, blockSize, 1.5);
		EXPECT_EQ(firstDifference(inPlace, apart), "") << blockSize;
	}
}

// A negative maximum gives zeros whatever the method and type.
TEST(AdaptiveThresholdTest, NegativeMaximumGivesZeros)
{
	std::mt19937 rng(111);
	const Mat src = randomImage(5, 9, VEZ_8UC1, rng);
	// Method 7 and the truncating type are refused in the next test. Zeros here mean that the
	// negative maximum is handled before either is checked.
	for (int method : {VEZ_ADAPTIVE_THRESH_MEAN, 7})
		for (int type : {VEZ_THRESH_BINARY, VEZ_THRESH_TRUNC}) {
			// The destination starts with the wrong size and type, so the call has to recreate it
			// as 5x9 bytes.
			Mat dst(2, 2, VEZ_16UC1);
			vez::adaptiveThreshold(src, dst, -0.5, method, type, 3, 0);
			Mat zeros(5, 9, VEZ_8UC1);
			zeros = vez::Scalar(0);
			EXPECT_EQ(firstDifference(dst, zeros), "") << method << " " << type;
		}
}

TEST(AdaptiveThresholdTest, RefusedMethodsAndTypesPrintAndLeaveDstAlone)
{
	struct Case {
		int method, type;
		const char *printed;
	};
	// clang-format off
	const Case cases[] = {
	        {VEZ_ADAPTIVE_THRESH_GAUSSIAN, VEZ_THRESH_BINARY, "The adaptiveThreshold temporarily not supported GaussianBlur method"},
	        {7,                            VEZ_THRESH_BINARY, "Unknown/unsupported adaptive threshold method"},
	        {VEZ_ADAPTIVE_THRESH_MEAN,     VEZ_THRESH_TRUNC,  "Unknown/unsupported threshold type"},
	};
	// clang-format on
	const Mat src(5, 9, VEZ_8UC1);
	for (const Case &c : cases) {
		Mat dst(2, 3, VEZ_8UC1);
		dst = vez::Scalar(9);
		// The pointer reveals a reallocation even if the new pixels happened to hold the same
		// values.
		const uint8_t *before = dst.data;
		EXPECT_EQ(printed_by([&] {
			          vez::adaptiveThreshold(src, dst, 255, c.method, c.type, 3, 0);
		          }),
		          c.printed);
		EXPECT_EQ(dst.data, before);
		EXPECT_EQ(dst.rows, 2);
		EXPECT_EQ(dst.at<uint8_t>(1, 2), 9);
	}
}

TEST(AdaptiveThresholdTest, PlainHeaders)
{
	std::mt19937 rng(112);
	Mat src = randomImage(7, 12, VEZ_8UC1, rng), want, got(7, 12, VEZ_8UC1);
	vez::adaptiveThreshold(src, want, 128, VEZ_ADAPTIVE_THRESH_MEAN, VEZ_THRESH_BINARY, 5, -1);
	// These headers point at the pixels of src and got without copying. The C entry asserts
	// matching size and type, so got is allocated beforehand.
	VezMat s = vezMat(7, 12, VEZ_8UC1, src.data), d = vezMat(7, 12, VEZ_8UC1, got.data);
	vezAdaptiveThreshold(&s, &d, 128, VEZ_ADAPTIVE_THRESH_MEAN, VEZ_THRESH_BINARY, 5, -1);
	EXPECT_EQ(firstDifference(got, want), "");
}

TEST(AdaptiveThresholdDeathTest, Preconditions)
{
	const std::string signature = "void vez::adaptiveThreshold\\(vez::InputArray, "
	                              "vez::OutputArray, double, int, int, int, double\\): "
	                              "Assertion `";
	const Mat src(5, 9, VEZ_8UC1), rgb(5, 9, VEZ_8UC3);
	Mat dst;
	EXPECT_DEATH(vez::adaptiveThreshold(rgb, dst, 255, 0, 0, 3, 0),
	             signature + "src.type\\(\\) == \\(\\(\\(0\\)");
	// Each value breaks the condition differently: 1 is odd but not above 1, 4 is even, and -3 % 2
	// is -1 in C++, not 1.
	for (int blockSize : {1, 4, -3})
		EXPECT_DEATH(vez::adaptiveThreshold(src, dst, 255, 0, 0, blockSize, 0),
		             signature + "blockSize % 2 == 1 && blockSize > 1'");
	uint8_t in[45] = {}, out[40] = {}, out3[135] = {};
	VezMat s = vezMat(5, 9, VEZ_8UC1, in), narrow = vezMat(5, 8, VEZ_8UC1, out),
	       three = vezMat(5, 9, VEZ_8UC3, out3);
	// One assertion covers both calls below: narrow fails on its 8 columns, three on its channel
	// count.
	const std::string mismatch = "vezAdaptiveThreshold.*src.size\\(\\) == dst.size\\(\\) && "
	                             "src.type\\(\\) == dst.type\\(\\)";
	EXPECT_DEATH(vezAdaptiveThreshold(&s, &narrow, 255, 0, 0, 3, 0), mismatch);
	EXPECT_DEATH(vezAdaptiveThreshold(&s, &three, 255, 0, 0, 3, 0), mismatch);
}

} // namespace
