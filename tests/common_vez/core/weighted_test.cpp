// Weighted sums at every depth against a per-element reference of the same operation order, the
// 32F vector path bit for bit on IEEE edge values, and the element-wise product and quotient.
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <type_traits>

#include <gtest/gtest.h>

#include "tests/common_vez/core/depth_dispatch.h"
#include "tests/support/capture.h"
#include "vez/arithm.hpp"
#include "vez/core.hpp"

namespace {

using vez::Mat;
using vez::Rect;
using zercam::test::printed_by;

// Nearest, halves to even, beyond the int range clamped, NaN to 0; then saturated.
template <typename T>
T weightedRefStore(double v)
{
	if constexpr (std::is_floating_point_v<T>) {
		return (T)v;
	} else {
		// NaN has to be caught first: std::clamp would hand it back unchanged, and converting it
		// to an integer is undefined.
		if (std::isnan(v))
			return 0;
		// nearbyint follows the current rounding mode, by default nearest with ties to even, so
		// 75.5 gives 76 and 74.5 gives 74. Clamping to the int range comes first, then the range
		// of T: 1e12 becomes 2147483647 and finally 255 for an 8-bit type.
		const double r = std::nearbyint(std::clamp(v, -2147483648.0, 2147483647.0));
		return (T)std::clamp<double>(r, std::numeric_limits<T>::min(),
		                             std::numeric_limits<T>::max());
	}
}

// int and double are computed in double and the other depths in float. The float result widens to
// double without loss on its way into weightedRefStore, so it is rounded to an integer only once.
template <typename T>
T refWeighted(T a, T b, double alpha, double beta, double gamma)
{
	using WT = std::conditional_t<std::is_same_v<T, int> || std::is_same_v<T, double>, double,
	                              float>;
	// The weight is tested after its conversion: 1e-50 is 0 as a float but not as a double. The
	// branch matters for results too, since 0 times a NaN or an infinity in b would give NaN.
	if ((WT)beta == 0)
		return weightedRefStore<T>((WT)alpha * (WT)a + (WT)gamma);
	// Each step rounds, so the order is part of the expected result: beta * b first, then alpha *
	// a added to it, and gamma last.
	WT t = (WT)beta * (WT)b;
	t = (WT)alpha * (WT)a + t;
	return weightedRefStore<T>(t + (WT)gamma);
}

// For floating types every fourth index gives one of nine edge values, so they repeat after 36
// elements. Callers pass i for one operand and i + 1 for the other, so an edge value always meets
// an ordinary number.
template <typename T>
T randomValue(std::mt19937 &rng, int i)
{
	if constexpr (std::is_floating_point_v<T>) {
		const T edges[] = {0.5f,
		                   -0.0f,
		                   std::numeric_limits<T>::quiet_NaN(),
		                   std::numeric_limits<T>::infinity(),
		                   -std::numeric_limits<T>::infinity(),
		                   std::numeric_limits<T>::denorm_min(),
		                   (T)16777217.0,
		                   (T)1e30,
		                   (T)-2.5};
		if (i % 4 == 0)
			return edges[(i / 4) % std::size(edges)];
		return (T)std::uniform_real_distribution<double>(-1000, 1000)(rng);
	} else {
		// The distribution runs in long long because the standard does not define it for character
		// types, and the limits of each integer depth used here fit.
		return (T)std::uniform_int_distribution<long long>(
		        std::numeric_limits<T>::min(), std::numeric_limits<T>::max())(rng);
	}
}

TEST(WeightedTest, EveryDepthEqualsTheReference)
{
	std::mt19937 rng(11);
	// The rows cover ties, negative weights and offsets, a zero beta and, with 1e-50, a beta that
	// vanishes in float only.
	const double weights[][3] = {{0.5, 0.5, 0}, {0.5, 0.5, 0.5}, {1.7, -0.3, 12.25},
	                             {-1, 2, -0.1}, {0.3, 0, 1.5},   {0.25, 1e-50, 0}};
	for (int depth = VEZ_8U; depth <= VEZ_64F; depth++)
		for (const auto &w : weights)
			for (int width : {1, 7, 8, 9, 16, 17, 33})
				withDepth(depth, [&](auto tag) {
					using T = decltype(tag);
					const int type = VEZ_MAKETYPE(depth, 1), rows = 3;
					Mat pa(rows + 1, width + 2, type),
					        pb(rows, width + 3, type);
					// Both sources are views into larger matrices at different column offsets, so
					// rows are not contiguous and the two operands start at different places
					// within theirs. The views share the parents' memory, which is why filling pa
					// and pb afterwards sets what a and b hold.
					const Mat a(pa, Rect(1, 1, width, rows)),
					        b(pb, Rect(3, 0, width, rows));
					int i = 0;
					for (int y = 0; y < rows; y++)
						for (int x = 0; x < width; x++, i++) {
							pa.at<T>(y + 1, x + 1) =
							        randomValue<T>(rng, i);
							pb.at<T>(y, x + 3) =
							        randomValue<T>(rng, i + 1);
						}
					Mat d;
					vez::addWeighted(a, w[0], b, w[1], w[2], d, -1);
					ASSERT_EQ(d.type(), type);
					for (int y = 0; y < rows; y++)
						for (int x = 0; x < width; x++) {
							const T want = refWeighted<T>(
							        a.at<T>(y, x), b.at<T>(y, x), w[0],
							        w[1], w[2]);
							ASSERT_TRUE(
							        sameElement(d.at<T>(y, x), want))
							        << "depth " << depth << " width "
							        << width << " at " << y << "," << x
							        << ": " << +d.at<T>(y, x)
							        << " want " << +want;
						}
				});
}

TEST(WeightedTest, TiesSaturationAndDestinations)
{
	Mat a(1, 4, VEZ_8UC1), b(1, 4, VEZ_8UC1), d;
	const vez::uchar av[] = {100, 99, 0, 255}, bv[] = {50, 50, 10, 255};
	std::memcpy(a.data, av, 4);
	std::memcpy(b.data, bv, 4);
	vez::addWeighted(a, 0.5, b, 0.5, 0, d, VEZ_32F); // dtype is not used
	EXPECT_EQ(d.type(), VEZ_8UC1);
	EXPECT_EQ(d.at<vez::uchar>(0, 0), 75);
	vez::addWeighted(a, 0.5, b, 0.5, 0.5, d, -1);
	EXPECT_EQ(d.at<vez::uchar>(0, 0), 76); // 75.5
	EXPECT_EQ(d.at<vez::uchar>(0, 1), 75); // 75.0
	// For 99 and 50 this is 49.5 + 25 - 1 = 73.5, a tie that goes to the even 74.
	vez::addWeighted(a, 0.5, b, 0.5, -1, d, -1);
	EXPECT_EQ(d.at<vez::uchar>(0, 1), 74); // 74.5
	// 0 - 10 - 20 = -30 is clamped to 0, and the sum 255 + 255 = 510 below to 255.
	vez::addWeighted(a, 1, b, -1, -20, d, -1);
	EXPECT_EQ(d.at<vez::uchar>(0, 2), 0);
	vez::addWeighted(a, 1, b, 1, 0, d, -1);
	EXPECT_EQ(d.at<vez::uchar>(0, 3), 255);

	Mat s(1, 1, VEZ_16SC1), sd;
	// Twice 30000 is 60000, past the top of a signed 16-bit value, and the weight -2 goes past the
	// bottom.
	s.at<short>(0, 0) = 30000;
	vez::addWeighted(s, 2, s, 0, 0, sd, -1);
	EXPECT_EQ(sd.at<short>(0, 0), 32767);
	vez::addWeighted(s, -2, s, 0, 0, sd, -1);
	EXPECT_EQ(sd.at<short>(0, 0), -32768);

	// With beta 0 the second source is not read at any depth, 8U included: it may be empty.
	for (int depth = VEZ_8U; depth <= VEZ_64F; depth++) {
		Mat src(2, 3, VEZ_MAKETYPE(depth, 1)), out;
		src = vez::Scalar(4);
		// Each element is 4 * 2 + 1 = 9. The conversion to 64F lets one at<double> read the result
		// of every depth.
		vez::addWeighted(src, 2, Mat(), 0, 1, out, -1);
		Mat back;
		out.convertTo(back, VEZ_64F, 1, 0);
		EXPECT_EQ(back.at<double>(1, 2), 9) << depth;
	}
}

TEST(WeightedDeathTest, Checks)
{
	const Mat a(2, 2, VEZ_8UC1), small(1, 2, VEZ_8UC1), words(2, 2, VEZ_16UC1),
	        user(2, 2, VEZ_USRTYPE1);
	// A destination that already has a type and size must match the first source; a mismatch ends
	// the program and is not reallocated. The empty d is the one addWeighted may create itself.
	Mat wrong_type(2, 2, VEZ_16UC1), wrong_size(3, 2, VEZ_8UC1), d;
	// EXPECT_DEATH runs the call in a child process and matches its error output against a regular
	// expression, hence the escaped parentheses.
	EXPECT_DEATH(vez::addWeighted(Mat(), 1, a, 1, 0, d, -1),
	             "Assertion `!src1.empty\\(\\)' failed");
	EXPECT_DEATH(vez::addWeighted(a, 1, a, 1, 0, wrong_type, -1),
	             "Assertion `dst.type\\(\\)==src1.type\\(\\)' failed");
	EXPECT_DEATH(vez::addWeighted(a, 1, a, 1, 0, wrong_size, -1),
	             "Assertion `dst.size\\(\\)==src1.size\\(\\)' failed");
	EXPECT_DEATH(
	        vez::addWeighted(a, 1, small, 1, 0, d, -1),
	        "Assertion `src2.type\\(\\) == src1.type\\(\\) && src2.size == src1.size' failed");
	EXPECT_DEATH(vez::addWeighted(a, 1, words, 1, 0, d, -1),
	             "src2.type\\(\\) == src1.type\\(\\)");
	// Both sources have the same type and size, so the earlier checks pass and it is the missing
	// function for this depth that stops the call.
	EXPECT_DEATH(vez::addWeighted(user, 1, user, 1, 0, d, -1), "Assertion `func != 0' failed");
}

TEST(GemmTest, ProductsPerType)
{
	Mat a8(1, 2, VEZ_8UC1), c8(1, 2, VEZ_8UC1);
	a8 = vez::Scalar(20);
	a8.at<vez::uchar>(0, 1) = 3;
	vez::gemm(a8, a8, c8);
	// Elements are multiplied one by one: 20 * 20 = 400 saturates to 255, and 3 * 3 = 9 is kept.
	EXPECT_EQ(c8.at<vez::uchar>(0, 0), 255);
	EXPECT_EQ(c8.at<vez::uchar>(0, 1), 9);

	Mat w(1, 2, VEZ_16UC1), wc(1, 2, VEZ_16UC1);
	w.at<vez::ushort>(0, 0) = 300;
	w.at<vez::ushort>(0, 1) = 65535; // the product needs all 32 bits
	vez::gemm(w, w, wc);
	EXPECT_EQ(wc.at<vez::ushort>(0, 0), 65535);
	// 65535 * 65535 is 4294836225. Read as a signed 32-bit number it would be -131071 and saturate
	// to 0.
	EXPECT_EQ(wc.at<vez::ushort>(0, 1), 65535);

	Mat s(1, 3, VEZ_16SC1), sc(1, 3, VEZ_16SC1);
	s.at<short>(0, 0) = -32768;
	s.at<short>(0, 1) = -200;
	s.at<short>(0, 2) = 100;
	Mat t(1, 3, VEZ_16SC1);
	t = vez::Scalar(-32768);
	t.at<short>(0, 2) = -3;
	vez::gemm(s, t, sc);
	// -32768 * -32768 is 2^30 and -200 * -32768 is 6553600, both clamped to 32767, while 100 * -3
	// stays -300.
	EXPECT_EQ(sc.at<short>(0, 0), 32767);
	EXPECT_EQ(sc.at<short>(0, 1), 32767);
	EXPECT_EQ(sc.at<short>(0, 2), -300);

	// 32F rows of every length around the 8-element step, in regions, bit for bit.
	std::mt19937 rng(4);
	for (int cols : {1, 7, 8, 11, 16, 19}) {
		Mat pa(3, cols + 2, VEZ_32FC1), pb(3, cols + 1, VEZ_32FC1),
		        pc(3, cols + 3, VEZ_32FC1);
		Mat a(pa, Rect(1, 0, cols, 3)), b(pb, Rect(0, 0, cols, 3)),
		        c(pc, Rect(2, 0, cols, 3));
		for (int y = 0; y < 3; y++)
			for (int x = 0; x < cols; x++) {
				a.at<float>(y, x) = randomValue<float>(rng, y * cols + x);
				b.at<float>(y, x) = randomValue<float>(rng, y * cols + x + 1);
			}
		vez::gemm(a, b, c);
		for (int y = 0; y < 3; y++)
			for (int x = 0; x < cols; x++)
				ASSERT_TRUE(sameElement(c.at<float>(y, x),
				                        a.at<float>(y, x) * b.at<float>(y, x)))
				        << cols << " " << y << "," << x;
	}

	Mat d(2, 2, VEZ_64FC1), dc(2, 2, VEZ_64FC1);
	d = vez::Scalar(1.5);
	vez::gemm(d, d, dc);
	EXPECT_EQ(dc.at<double>(1, 1), 2.25);

	Mat rgb(2, 2, VEZ_8UC3), rgbc(2, 2, VEZ_8UC3);
	// The destination is cleared first so that the last byte, still 0 afterwards, shows that the
	// refused call wrote nothing there. An unsupported type prints a message and returns; it does
	// not end the program.
	rgbc = vez::Scalar(0);
	EXPECT_EQ(printed_by([&] { vez::gemm(rgb, rgb, rgbc); }),
	          "gemm error:mat type is not vez_8uc1 or vez_64fc1\n");
	EXPECT_EQ(rgbc.at<vez::uchar>(1, 5), 0);
}

TEST(GemmTest, DivideTruncates)
{
	Mat pa(2, 5, VEZ_8UC1), b(2, 3, VEZ_8UC1), c(2, 3, VEZ_8UC1);
	const Mat a(pa, Rect(1, 0, 3, 2));
	pa = vez::Scalar(7);
	b = vez::Scalar(2);
	b.at<vez::uchar>(1, 2) = 8;
	vez::divide(a, b, c);
	// 7 / 2 gives 3 and 7 / 8 gives 0; rounding to nearest would give 4 and 1.
	EXPECT_EQ(c.at<vez::uchar>(0, 0), 3);
	EXPECT_EQ(c.at<vez::uchar>(1, 2), 0);
	const Mat f(2, 3, VEZ_32FC1);
	Mat fc(2, 3, VEZ_32FC1);
	EXPECT_EQ(printed_by([&] { vez::divide(f, f, fc); }),
	          "gemm error:mat type is not vez_8uc1\n");
}

TEST(GemmDeathTest, Checks)
{
	// c has the same six elements as a, but in three rows of two, so the size check has to compare
	// shape and not just the element count.
	Mat a(2, 3, VEZ_8UC1), b(2, 3, VEZ_8UC1), c(3, 2, VEZ_8UC1), words(2, 3, VEZ_16UC1);
	a = vez::Scalar(1);
	// With b all zero, the division below must stop at the divisor check.
	b = vez::Scalar(0);
	Mat ok(2, 3, VEZ_8UC1);
	EXPECT_DEATH(vez::gemm(a, words, ok), "Assertion `\\(a.type\\(\\) == b.type\\(\\)\\) && "
	                                      "\\(a.type\\(\\) == c.type\\(\\)\\)' failed");
	EXPECT_DEATH(vez::gemm(a, a, c), "Assertion `a.size == b.size && a.size == c.size' failed");
	EXPECT_DEATH(vez::divide(a, a, c),
	             "Assertion `a.size == b.size && a.size == c.size' failed");
	EXPECT_DEATH(vez::divide(a, b, ok), "Assertion `b.data\\[i\\] != 0' failed");
}

} // namespace
