// Threshold: the five rules on every width from 1 to 300 (across each vector block size), in
// regions of a parent and in place, with the switch on and off; the threshold and maximum as
// their truncated low bytes; the depths that leave dst alone; the preconditions.
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <string>

#include <gtest/gtest.h>

#include "tests/common_vez/core/scoped_simd.h"
#include "tests/common_vez/imgproc/reference.h"
#include "tests/support/capture.h"
#include "vez/imgproc.hpp"

namespace {

using imgproc_test::firstDifference;
using imgproc_test::randomImage;
using vez::Mat;
using zercam::test::printed_by;

// The comparison is strict, so a pixel equal to the threshold counts as not above it: with v = t =
// 100, VEZ_THRESH_BINARY gives 0 and VEZ_THRESH_BINARY_INV gives m.
uint8_t rule(int type, uint8_t v, uint8_t t, uint8_t m)
{
	switch (type) {
	case VEZ_THRESH_BINARY:
		return v > t ? m : 0;
	case VEZ_THRESH_BINARY_INV:
		return v > t ? 0 : m;
	case VEZ_THRESH_TRUNC:
		return v > t ? t : v;
	case VEZ_THRESH_TOZERO:
		return v > t ? v : 0;
	// The remaining type of the five, VEZ_THRESH_TOZERO_INV; callers pass only 0 to 4.
	default:
		return v > t ? 0 : v;
	}
}

Mat expected(const Mat &src, int type, uint8_t t, uint8_t m)
{
	Mat out(src.rows, src.cols, VEZ_8UC1);
	for (int y = 0; y < src.rows; y++)
		for (int x = 0; x < src.cols; x++)
			out.ptr(y)[x] = rule(type, src.ptr(y)[x], t, m);
	return out;
}

TEST(ThresholdTest, EveryRuleAndWidthInRegionsAndInPlace)
{
	std::mt19937 rng(102);
	for (int width = 1; width <= 300; width++)
		for (int type = 0; type < 5; type++) {
			// The 7 spare columns let the region start at any x from 0 to 7, which varies the
			// alignment of its rows and keeps them from being continuous.
			const Mat parent = randomImage(3, width + 7, VEZ_8UC1, rng);
			const Mat src(parent, vez::Rect(rng() % 8, 0, width, 2 + rng() % 2));
			const uint8_t t = (uint8_t)rng(), m = (uint8_t)rng();
			const Mat want = expected(src, type, t, m);
			const std::string what =
			        "width " + std::to_string(width) + " type " + std::to_string(type);
			for (uint8_t simd : {0, 1}) {
				ScopedSimd s(simd);
				// A fresh destination for each switch setting, so that the second pass cannot
				// succeed on the first one's output. It is allocated here because threshold
				// demands a dst of matching size.
				Mat dst(src.rows, src.cols, VEZ_8UC1);
				EXPECT_EQ(vez::threshold(src, dst, t, m, type), (double)t);
				ASSERT_EQ(firstDifference(dst, want), "")
				        << what << " simd " << +simd;
				// The in-place run overwrites its input, so it works on a copy and src stays
				// intact for the other switch setting.
				Mat inPlace;
				src.copyTo(inPlace);
				vez::threshold(inPlace, inPlace, t, m, type);
				ASSERT_EQ(firstDifference(inPlace, want), "")
				        << what << " in place";
			}
		}
}

// Only the low byte of the truncated value counts: -1 acts as 255, 300 as 44, 2.7 as 2; NaN
// gives 0 and values past the int range clamp first.
TEST(ThresholdTest, ThresholdAndMaximumAsTheirLowByte)
{
	struct Case {
		double thresh, maxval;
		uint8_t t, m;
	};
	const double nan = std::numeric_limits<double>::quiet_NaN();
	// Negative values truncate toward zero before the low byte is taken: -2.7 becomes -2, then
	// 254, and -0.5 becomes 0. A maximum of 256 has low byte 0. 1e12 clamps to the largest int,
	// whose low byte is 255, and -1e12 to the smallest, whose low byte is 0.
	const Case cases[] = {
	        {0, 1, 0, 1},      {255, 255, 255, 255}, {-1, 255, 255, 255},
	        {300, 256, 44, 0}, {2.7, 1.9, 2, 1},     {-2.7, -0.5, 254, 0},
	        {nan, nan, 0, 0},  {1e12, 3, 255, 3},    {-1e12, 9, 0, 9},
	};
	std::mt19937 rng(103);
	const Mat src = randomImage(2, 70, VEZ_8UC1, rng);
	for (const Case &c : cases)
		for (int type = 0; type < 5; type++) {
			Mat dst(2, 70, VEZ_8UC1);
			const double got = vez::threshold(src, dst, c.thresh, c.maxval, type);
			// The return value is the threshold as passed, not its low byte. NaN never equals
			// itself, so it needs its own check.
			EXPECT_TRUE(got == c.thresh || (std::isnan(got) && std::isnan(c.thresh)));
			EXPECT_EQ(firstDifference(dst, expected(src, type, c.t, c.m)), "")
			        << c.thresh << " " << c.maxval << " type " << type;
		}
}

TEST(ThresholdTest, OtherDepthsLeaveDstAlone)
{
	for (int type : {VEZ_16UC1, VEZ_16SC1, VEZ_8SC1, VEZ_32SC1, VEZ_64FC1, VEZ_32FC1}) {
		Mat src(3, 5, type), dst(3, 5, type);
		// Different fill bytes in src and dst make even a plain copy show up in the final loop.
		std::memset(src.data, 0x7F, src.total() * src.elemSize());
		std::memset(dst.data, 0x11, dst.total() * dst.elemSize());
		double got = 0;
		const std::string printed =
		        printed_by([&] { got = vez::threshold(src, dst, 10, 20, 0); });
		// Float input is left alone too, but without the message.
		EXPECT_EQ(printed, type == VEZ_32FC1 ? "" : "only VEZ_8U\n") << type;
		EXPECT_EQ(got, 10);
		for (size_t i = 0; i < dst.total() * dst.elemSize(); i++)
			ASSERT_EQ(dst.data[i], 0x11) << type;
	}
}

TEST(ThresholdTest, PlainHeaders)
{
	uint8_t in[6] = {0, 5, 6, 200, 7, 1}, out[6] = {};
	VezMat src = vezMat(2, 3, VEZ_8UC1, in), dst = vezMat(2, 3, VEZ_8UC1, out);
	// 5.9 truncates to 5, so the pixel 5 stays at 0 and 6 becomes 1. The headers wrap the arrays,
	// which is why the result can be read from out.
	vezThreshold(&src, &dst, 5.9, 1, VEZ_THRESH_BINARY);
	EXPECT_EQ(std::vector<uint8_t>(out, out + 6), (std::vector<uint8_t>{0, 0, 1, 1, 1, 0}));
}

TEST(ThresholdDeathTest, Preconditions)
{
	const std::string signature = "double vez::threshold\\(vez::InputArray, vez::OutputArray, "
	                              "double, double, int\\): Assertion `";
	// The matrices are paired so that each call breaks one condition: rgb and rgbDst agree in size
	// and type, leaving only the channel count to fail.
	const Mat src(2, 3, VEZ_8UC1), rgb(2, 3, VEZ_8UC3), wide(2, 4, VEZ_8UC1);
	Mat dst(2, 3, VEZ_8UC1), dst16(2, 3, VEZ_16UC1), empty, rgbDst(2, 3, VEZ_8UC3);
	EXPECT_DEATH(vez::threshold(src, dst16, 1, 1, 0), signature + "src.type\\(\\)==dst.type");
	EXPECT_DEATH(vez::threshold(src, dst, 1, 1, -1),
	             signature + "threshold_type >= VEZ_THRESH_BINARY'");
	EXPECT_DEATH(vez::threshold(src, dst, 1, 1, 5),
	             signature + "threshold_type <= VEZ_THRESH_TOZERO_INV'");
	// An empty dst is refused rather than allocated.
	EXPECT_DEATH(vez::threshold(src, empty, 1, 1, 0), signature + "src.size == dst.size'");
	EXPECT_DEATH(vez::threshold(wide, dst, 1, 1, 0), signature + "src.size == dst.size'");
	EXPECT_DEATH(vez::threshold(rgb, rgbDst, 1, 1, 0), signature + "channel==1'");
}

} // namespace
