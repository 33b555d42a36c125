// Norms against per-element references: exact integer sums for every integer depth, channel count,
// region and mask, the block sums past 2^32, full-range 32S data, the Hamming counts against
// __builtin_popcount, the relative norm, the plain-function entry and the preconditions.
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

#include <gtest/gtest.h>

#include "tests/common_vez/core/scoped_simd.h"
#include "tests/common_vez/core/stat_fixtures.h"
#include "tests/support/capture.h"
#include "vez/arithm.hpp"
#include "vez/core.hpp"
#include "vez/stat.hpp"
#include "vez/stat_c.h"

namespace {

using namespace stat_fixtures;
using vez::Mat;

// Checks array norms, Hamming counts and distances between runs by comparing them with simple
// loops or with totals worked out by hand. The main sweep builds random regions, takes reference
// norms of one array and of a difference, and compares them exactly for 8- and 16-bit data and
// within a tolerance for wider types. Separate tests cover what the sweep cannot reach: totals
// over large images, 32-bit extremes, NaN, empty input, bit masks and relative norms. Much of this
// runs with the kernel switch both set and clear. The death test matches the assertion text of the
// preconditions.
const vez::_OutputArray &statNormNoMask()
{
	return vez::emptyOutputArray();
}

// Holds the squared L2 sum; callers take the root themselves when they check NORM_L2.
struct Reference {
	double inf = 0, l1 = 0, l2sqr = 0;
};

// The norms of a (or of a - b) over the masked pixels: integer terms formed in int64 and summed
// in double (exact for 8- and 16-bit data), 32F differences rounded to single precision as the
// library forms them.
Reference referenceNorms(const Mat &a, const Mat *b, const Mat *mask)
{
	Reference r;
	const int cn = a.channels();
	for (int y = 0; y < a.rows; y++)
		for (int x = 0; x < a.cols; x++) {
			// One mask byte decides for the whole pixel, so its channels enter or drop out
			// together.
			if (mask && !mask->ptr(y)[x])
				continue;
			for (int c = 0; c < cn; c++) {
				const int k = x * cn + c;
				double d;
				// Relies on the depth codes: VEZ_32F and above are floating point, lower ones are
				// integers.
				if (a.depth() >= VEZ_32F) {
					d = valueAt<double>(a, y, k) -
					    (b ? valueAt<double>(*b, y, k) : 0.0);
					// The double difference of two floats can carry more bits than a float; this
					// cuts it back to single precision. With one array the value already is a
					// float and does not change.
					if (a.depth() == VEZ_32F)
						d = (float)d;
				} else {
					// The difference of two 32-bit values can need 33 bits, so it is formed in
					// int64_t before the conversion.
					d = (double)(valueAt<int64_t>(a, y, k) -
					             (b ? valueAt<int64_t>(*b, y, k) : 0));
				}
				r.inf = std::max(r.inf, std::fabs(d));
				r.l1 += std::fabs(d);
				// The square of a 32-bit difference can need more than the 53 bits of a double, so
				// sums of wide types are rounded and depend on the order of adding.
				r.l2sqr += d * d;
			}
		}
	return r;
}

// Results for 8- and 16-bit data must match exactly. Wider types get a relative tolerance of 1e-9,
// plus an absolute 1e-9 so that an expected value near 0 still has some room.
void expectNorm(double got, double expected, int depth, const std::string &what)
{
	if (depth < VEZ_32S)
		EXPECT_EQ(got, expected) << what;
	else
		EXPECT_NEAR(got, expected, std::fabs(expected) * 1e-9 + 1e-9) << what;
}

// Every depth and channel count, regions of widths around the vector byte count, with and without
// a mask, one and two arrays, with the kernel switch set and clear.
TEST(NormTest, EveryDepthRegionAndMaskAgainstTheReference)
{
	std::mt19937 rng(202);
	// Single elements, multiples of 16 and their neighbours, so that runs end on a block, just
	// before one and just after one.
	const int widths[] = {1, 15, 16, 17, 33, 64, 67};
	for (int depth = VEZ_8U; depth <= VEZ_64F; depth++)
		for (int cn : {1, 2, 3, 4})
			for (int width : widths)
				for (uint8_t simd : {1, 0}) {
					ScopedSimd scoped(simd);
					const int type = VEZ_MAKETYPE(depth, cn);
					const Mat a = randomRegion(3, width, type, rng);
					const Mat b = randomRegion(3, width, type, rng);
					const Mat mask = randomMask(3, width, rng);
					const std::string what = "depth " + std::to_string(depth) +
					                         " cn " + std::to_string(cn) +
					                         " width " + std::to_string(width) +
					                         " simd " + std::to_string(simd);
					// A null pointer means no mask; below it becomes an empty proxy for the
					// library and stays null for the reference.
					for (const Mat *m : {(const Mat *)nullptr, &mask}) {
						const vez::_InputArray maskArg =
						        m ? vez::_InputArray(*m)
						          : vez::_InputArray();
						const Reference one = referenceNorms(a, nullptr, m);
						const Reference two = referenceNorms(a, &b, m);
						const std::string w = what + (m ? " masked" : "");
						expectNorm(vez::norm(a, vez::NORM_INF, maskArg),
						           one.inf, depth, w + " inf");
						expectNorm(vez::norm(a, vez::NORM_L1, maskArg),
						           one.l1, depth, w + " l1");
						expectNorm(vez::norm(a, vez::NORM_L2SQR, maskArg),
						           one.l2sqr, depth, w + " l2sqr");
						// The tolerance is purely relative, so a reference of 0, as with a mask
						// that selects nothing, demands exactly 0.
						EXPECT_NEAR(vez::norm(a, vez::NORM_L2, maskArg),
						            std::sqrt(one.l2sqr),
						            std::sqrt(one.l2sqr) * 1e-12)
						        << w;
						expectNorm(vez::norm(a, b, vez::NORM_INF, maskArg),
						           two.inf, depth, w + " diff inf");
						expectNorm(vez::norm(a, b, vez::NORM_L1, maskArg),
						           two.l1, depth, w + " diff l1");
						expectNorm(
						        vez::norm(a, b, vez::NORM_L2SQR, maskArg),
						        two.l2sqr, depth, w + " diff l2sqr");
					}
				}
}

// Sums past 32 bits stay exact: the one-array L1 over several blocks, and the two-array L1 and L2
// sums with more channels, whose blocks shrink with the channel count as well.
TEST(NormTest, BlockSumsBeyondThirtyTwoBits)
{
	// 4096 * 4096 * 255 = 4278190080, about twice INT32_MAX, so one signed 32-bit total could not
	// hold it.
	Mat full(4096, 4096, VEZ_8UC1);
	full = vez::Scalar(255);
	EXPECT_EQ(vez::norm(full, vez::NORM_L1, statNormNoMask()), 4278190080.0);
	for (int cn : {1, 2, 3, 4}) {
		Mat ones(2048, 2048, VEZ_MAKETYPE(VEZ_8U, cn)), zeros(2048, 2048, ones.type());
		ones = vez::Scalar(255, 255, 255, 255);
		zeros = vez::Scalar(0, 0, 0, 0);
		// The number of elements, not pixels. With four channels the L1 sum is 255 * 16777216 =
		// 4278190080, while a single channel already gives an L2 sum of 65025 * 4194304 =
		// 272734617600.
		const double values = 2048.0 * 2048 * cn;
		EXPECT_EQ(vez::norm(ones, zeros, vez::NORM_L1, statNormNoMask()), 255 * values)
		        << cn;
		EXPECT_EQ(vez::norm(ones, zeros, vez::NORM_L2SQR, statNormNoMask()), 65025 * values)
		        << cn;
		// The operands are swapped so that each difference is -255. An 8-bit subtraction that
		// wrapped around would give 1 instead of 255.
		EXPECT_EQ(vez::norm(zeros, ones, vez::NORM_INF, statNormNoMask()), 255) << cn;
		EXPECT_EQ(vez::norm(ones, vez::NORM_L2SQR, statNormNoMask()), 65025 * values) << cn;
		// 65536 values of 65535 add up to 4294901760, just below 2^32; from two channels on the
		// total goes past it.
		Mat words(256, 256, VEZ_MAKETYPE(VEZ_16U, cn)), none(256, 256, words.type());
		words = vez::Scalar(65535, 65535, 65535, 65535);
		none = vez::Scalar(0, 0, 0, 0);
		EXPECT_EQ(vez::norm(words, none, vez::NORM_L1, statNormNoMask()),
		          65535.0 * 65536 * cn)
		        << cn;
	}
}

// |INT_MIN| and INT_MAX - INT_MIN do not fit an int: they are formed in 64 bits.
TEST(NormTest, FullRange32BitIntegers)
{
	// The differences a - b are -4294967295 twice, then -1 - INT32_MAX = -2147483648 and 0 -
	// INT32_MIN = 2147483648. None of them fits an int32_t except the third, whose absolute value
	// does not fit either.
	const int32_t lows[] = {INT32_MIN, INT32_MIN, -1, 0};
	const int32_t highs[] = {INT32_MAX, INT32_MAX, INT32_MAX, INT32_MIN};
	const Mat a(1, 4, VEZ_32SC1, (void *)lows), b(1, 4, VEZ_32SC1, (void *)highs);
	EXPECT_EQ(vez::norm(a, vez::NORM_INF, statNormNoMask()), 2147483648.0);
	// Two elements contribute 2147483648 each, the -1 contributes 1 and the last contributes
	// nothing.
	EXPECT_EQ(vez::norm(a, vez::NORM_L1, statNormNoMask()), 2.0 * 2147483648.0 + 1);
	EXPECT_EQ(vez::norm(a, b, vez::NORM_INF, statNormNoMask()), 4294967295.0);
	EXPECT_EQ(vez::norm(a, b, vez::NORM_L1, statNormNoMask()),
	          2 * 4294967295.0 + 2147483648.0 * 2);
	// d * d is 2^64 - 2^33 + 1, which a double cannot hold exactly. The expected sum squares and
	// adds in double in element order, so it goes through the same rounding.
	const double d = 4294967295.0;
	EXPECT_EQ(vez::norm(a, b, vez::NORM_L2SQR, statNormNoMask()),
	          d * d + d * d + 2147483648.0 * 2147483648.0 + 2147483648.0 * 2147483648.0);
}

// Float Inf ignores NaN; an empty array has the norm 0 for every type.
TEST(NormTest, FloatInfSkipsNaNAndEmptyArraysAreZero)
{
	// The NaN is neither returned nor allowed to hide the later -7.25, whose absolute value is the
	// result.
	const float values[] = {1.5f, std::numeric_limits<float>::quiet_NaN(), -7.25f, 2};
	const Mat f(1, 4, VEZ_32FC1, (void *)values);
	EXPECT_EQ(vez::norm(f, vez::NORM_INF, statNormNoMask()), 7.25);
	// Two kinds of empty are tried: a matrix that was never given a size, and one with five
	// columns but no rows.
	for (int type : {vez::NORM_INF, vez::NORM_L1, vez::NORM_L2, vez::NORM_L2SQR,
	                 vez::NORM_HAMMING, vez::NORM_HAMMING2}) {
		EXPECT_EQ(vez::norm(Mat(), type, statNormNoMask()), 0.0) << type;
		EXPECT_EQ(
		        vez::norm(Mat(0, 5, VEZ_8UC1), Mat(0, 5, VEZ_8UC1), type, statNormNoMask()),
		        0.0)
		        << type;
	}
}

// Counts the cells of cellSize bits that are not zero in one byte. With cellSize 2, 0x03 splits
// into 3, 0, 0, 0 and counts 1, while 0x81 splits into 1, 0, 0, 2 and counts 2. With cellSize 1
// this is the ordinary bit count.
int cellCount(unsigned byte, int cellSize)
{
	int count = 0;
	for (int shift = 0; shift < 8; shift += cellSize)
		count += ((byte >> shift) & ((1u << cellSize) - 1)) != 0;
	return count;
}

// Runs of every length across the vector blocks, one and two runs, each cell size.
TEST(NormTest, HammingCountsAgainstPopcount)
{
	std::mt19937 rng(6);
	std::uniform_int_distribution<int> byte(0, 255);
	// Takes each length from 0 to 80, then steps of 37 up to 598, which keeps changing the
	// remainder left after whole blocks.
	for (int n = 0; n <= 600; n += (n < 80 ? 1 : 37)) {
		std::vector<uint8_t> a(n), b(n);
		for (int i = 0; i < n; i++) {
			a[i] = (uint8_t)byte(rng);
			b[i] = (uint8_t)byte(rng);
		}
		int bits = 0, bitsXor = 0, cells2 = 0, cells4Xor = 0;
		for (int i = 0; i < n; i++) {
			bits += __builtin_popcount(a[i]);
			bitsXor += __builtin_popcount(a[i] ^ b[i]);
			cells2 += cellCount(a[i], 2);
			cells4Xor += cellCount(a[i] ^ b[i], 4);
		}
		for (uint8_t simd : {1, 0}) {
			ScopedSimd scoped(simd);
			// ASSERT stops at the first wrong length, since one faulty block size would otherwise
			// fail at many lengths.
			ASSERT_EQ(vez::normHamming(a.data(), n), bits) << n;
			ASSERT_EQ(vez::normHamming(a.data(), n, 1), bits) << n;
			ASSERT_EQ(vez::normHamming(a.data(), b.data(), n), bitsXor) << n;
			ASSERT_EQ(vez::normHamming(a.data(), n, 2), cells2) << n;
			ASSERT_EQ(vez::normHamming(a.data(), b.data(), n, 4), cells4Xor) << n;
			// The headers use the vectors' own storage, so both vectors must outlive them. At n =
			// 0 they are empty and the expected counts are 0.
			const Mat ma(1, n, VEZ_8UC1, a.data()), mb(1, n, VEZ_8UC1, b.data());
			ASSERT_EQ(vez::norm(ma, vez::NORM_HAMMING, statNormNoMask()), bits) << n;
			ASSERT_EQ(vez::norm(ma, vez::NORM_HAMMING2, statNormNoMask()), cells2) << n;
			ASSERT_EQ(vez::norm(ma, mb, vez::NORM_HAMMING, statNormNoMask()), bitsXor)
			        << n;
		}
	}
	// Both bytes have two bits set. Those of 0x81 lie in different 2-bit cells and count 2 either
	// way; those of 0x03 share one cell and count 1 with cell size 2.
	const uint8_t bytes[] = {0x81, 0x03};
	EXPECT_EQ(vez::normHamming(bytes, 1, 1), 2);
	EXPECT_EQ(vez::normHamming(bytes, 1, 2), 2);
	EXPECT_EQ(vez::normHamming(bytes + 1, 1, 1), 2);
	EXPECT_EQ(vez::normHamming(bytes + 1, 1, 2), 1);
	// A cell size of 3 is no assertion failure: the call prints a message and returns 0. The inner
	// check runs while the output is being captured.
	EXPECT_EQ(zercam::test::printed_by([&] { EXPECT_EQ(vez::normHamming(bytes, 2, 3), 0); }),
	          "bad cell size (not 1, 2 or 4) in normHamming\n");
}

// A 0/1 mask keeps bit 0 of each masked byte, a 0/255 mask keeps all of its bits; regions walk
// their rows.
TEST(NormTest, MaskedHammingNorms)
{
	std::mt19937 rng(9);
	const Mat a = randomRegion(5, 37, VEZ_8UC1, rng), b = randomRegion(5, 37, VEZ_8UC1, rng);
	const Mat ones = randomMask(5, 37, rng);
	Mat full(5, 37, VEZ_8UC1);
	// Turns 1 into 255 and leaves 0 as it is, so both masks select the same pixels and differ just
	// in the bits they keep.
	for (int y = 0; y < 5; y++)
		for (int x = 0; x < 37; x++)
			full.ptr(y)[x] = ones.ptr(y)[x] * 255;
	int bit0 = 0, all = 0, all2 = 0, xorBit0 = 0, unmasked = 0;
	for (int y = 0; y < 5; y++)
		for (int x = 0; x < 37; x++) {
			const unsigned v = a.ptr(y)[x], d = v ^ b.ptr(y)[x];
			unmasked += __builtin_popcount(v);
			if (!ones.ptr(y)[x])
				continue;
			// The mask is combined with the data bit by bit. A byte of 0x07 counts 1 under a mask
			// byte of 1 and 3 under a mask byte of 255.
			bit0 += v & 1;
			all += __builtin_popcount(v);
			all2 += cellCount(v, 2);
			// For two arrays the XOR comes first and the mask is applied to its result.
			xorBit0 += d & 1;
		}
	EXPECT_EQ(vez::norm(a, vez::NORM_HAMMING, ones), bit0);
	EXPECT_EQ(vez::norm(a, vez::NORM_HAMMING, full), all);
	EXPECT_EQ(vez::norm(a, vez::NORM_HAMMING2, full), all2);
	EXPECT_EQ(vez::norm(a, b, vez::NORM_HAMMING, ones), xorBit0);
	EXPECT_EQ(vez::norm(a, vez::NORM_HAMMING, statNormNoMask()), unmasked);
}

TEST(NormTest, RelativeNorm)
{
	std::mt19937 rng(3);
	const Mat a = randomRegion(4, 21, VEZ_16SC1, rng), b = randomRegion(4, 21, VEZ_16SC1, rng);
	// The divisor is the norm of the second array, so swapping a and b changes the result. The
	// comparison is exact, which means DBL_EPSILON has to be added to the norm before dividing, as
	// here.
	for (int type : {vez::NORM_INF, vez::NORM_L1, vez::NORM_L2})
		EXPECT_EQ(vez::norm(a, b, type | vez::NORM_RELATIVE, statNormNoMask()),
		          vez::norm(a, b, type, statNormNoMask()) /
		                  (vez::norm(b, type, statNormNoMask()) + DBL_EPSILON))
		        << type;
	// With a zero second array the divisor is DBL_EPSILON alone, so the result is very large but
	// finite.
	Mat zeros(4, 21, VEZ_16SC1);
	zeros = vez::Scalar(0);
	EXPECT_EQ(vez::norm(a, zeros, vez::NORM_L1 | vez::NORM_RELATIVE, statNormNoMask()),
	          vez::norm(a, vez::NORM_L1, statNormNoMask()) / 2.220446049250313e-16);
	// The one-array form ignores the bits above the norm type.
	EXPECT_EQ(vez::norm(a, vez::NORM_L1 | vez::NORM_RELATIVE, statNormNoMask()),
	          vez::norm(a, vez::NORM_L1, statNormNoMask()));
}

// The float distances against a double reference (their last bits follow the switch, so the two
// settings are not compared with each other); the 8-bit distance is exact either way.
TEST(NormTest, RunDistances)
{
	std::mt19937 rng(12);
	// Length 0 must give 0, and the others fall on or next to multiples of 4, 16 and 64, apart
	// from the long run of 1000.
	for (int n : {0, 1, 3, 4, 5, 15, 16, 17, 63, 64, 65, 1000}) {
		std::vector<uint8_t> a(n), b(n);
		std::vector<float> fa(n), fb(n);
		int l1 = 0;
		double fl1 = 0, fl2 = 0;
		for (int i = 0; i < n; i++) {
			a[i] = randomValue<uint8_t>(rng);
			b[i] = randomValue<uint8_t>(rng);
			fa[i] = randomValue<float>(rng);
			fb[i] = randomValue<float>(rng);
			l1 += std::abs(a[i] - b[i]);
			// The difference is rounded to float, but the sums are kept in double, so the
			// reference gathers far less error over 1000 elements than a float sum would.
			const float d = fa[i] - fb[i];
			fl1 += std::fabs(d);
			fl2 += (double)d * d;
		}
		for (uint8_t simd : {1, 0}) {
			ScopedSimd scoped(simd);
			EXPECT_EQ(vez::normL1Dist(a.data(), b.data(), n), l1) << n;
			// The tolerance scales with the expected sum, leaving room for a different order of
			// adding in single precision. At n = 0 it is 0 and the result has to be exactly 0.
			EXPECT_NEAR(vez::normL1Dist(fa.data(), fb.data(), n), fl1, fl1 * 1e-5) << n;
			EXPECT_NEAR(vez::normL2SqrDist(fa.data(), fb.data(), n), fl2, fl2 * 1e-5)
			        << n;
		}
	}
}

TEST(NormTest, PlainFunctionEntry)
{
	uint8_t bytes[6] = {1, 2, 3, 250, 0, 7};
	// The header describes the six bytes as two rows of three; their sum is 1 + 2 + 3 + 250 + 0 +
	// 7 = 263.
	VezMat header = vezMat(2, 3, VEZ_8UC1, bytes);
	EXPECT_EQ(vezNorm(&header, nullptr, vez::NORM_L1, nullptr), 263);
	// With the first argument null, the norm is taken of the second array, whose largest value is
	// 250.
	EXPECT_EQ(vezNorm(nullptr, &header, vez::NORM_INF, nullptr), 250);
}

TEST(NormDeathTest, Preconditions)
{
	// The matrices a and b differ in size alone, so the two-array check fails on the size and not
	// on the type.
	const Mat a(2, 2, VEZ_8UC3), b(2, 3, VEZ_8UC3), user(2, 2, VEZ_MAKETYPE(7, 1));
	const Mat wrongMask(2, 2, VEZ_16UC1);
	// Hamming norms need 8-bit data with one channel; the three channels of a break that rule.
	EXPECT_DEATH(vez::norm(a, vez::NORM_HAMMING, statNormNoMask()),
	             "double vez::norm\\(vez::InputArray, int, vez::InputArray\\): Assertion "
	             "`normType == NORM_INF \\|\\| normType == NORM_L1 \\|\\| normType == NORM_L2 "
	             "\\|\\| normType == NORM_L2SQR \\|\\| \\(\\(normType == NORM_HAMMING \\|\\| "
	             "normType == NORM_HAMMING2\\) && src.type\\(\\) == 0\\)' failed");
	EXPECT_DEATH(vez::norm(a, vez::NORM_L1 + 1, statNormNoMask()),
	             "src.type\\(\\) == 0\\)' failed");
	// Both arrays match, so the norm type 0 is what fails. The pattern skips the middle of the
	// long expression and ties the failure to the two-array form through src1.
	EXPECT_DEATH(vez::norm(a, a, 0, statNormNoMask()),
	             "double vez::norm\\(vez::InputArray, vez::InputArray, int, "
	             "vez::InputArray\\): Assertion `normType == NORM_INF .* && src1.type\\(\\) "
	             "== 0\\)' failed");
	EXPECT_DEATH(vez::norm(a, b, vez::NORM_L1, statNormNoMask()),
	             "Assertion `src1.size == src2.size && src1.type\\(\\) == src2.type\\(\\)' "
	             "failed");
	// Here the sizes agree and the channel counts differ, which covers the other half of the
	// condition.
	EXPECT_DEATH(vez::norm(a, Mat(2, 2, VEZ_8UC1), vez::NORM_L1, statNormNoMask()),
	             "Assertion `src1.size == src2.size && src1.type\\(\\) == src2.type\\(\\)'");
	EXPECT_DEATH(vez::norm(Mat(2, 2, VEZ_8UC1), vez::NORM_L1, wrongMask),
	             "Assertion `mask.empty\\(\\) \\|\\| mask.type\\(\\) == 0' failed");
	// The norm type is valid, so the call gets as far as the kernel lookup, which has nothing for
	// depth 7.
	EXPECT_DEATH(vez::norm(user, vez::NORM_L2, statNormNoMask()),
	             "Assertion `func != 0' failed");
	uint8_t bytes[4] = {};
	VezMat header = vezMat(2, 2, VEZ_8UC1, bytes);
	// The plain entry takes one image and no mask; two images at once are refused. The __null in
	// the pattern is how g++ expands NULL, so this text depends on the compiler.
	EXPECT_DEATH(vezNorm(&header, &header, vez::NORM_L1, nullptr),
	             "double vezNorm\\(const void\\*, const void\\*, int, const void\\*\\): "
	             "Assertion `maskarr == __null && a.channels\\(\\) <=1 && !imgB' failed");
	// A mask is refused even with a single image and a matching 8-bit type.
	EXPECT_DEATH(vezNorm(&header, nullptr, vez::NORM_L1, &header),
	             "Assertion `maskarr == __null");
}

} // namespace
