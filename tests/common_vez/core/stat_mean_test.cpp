// Mean and standard deviation against exact integer sums: every depth, channel count, region and
// mask, block sums of large images, the one-pass deviation formula bit for bit on 8- and 16-bit
// data, the outputs created or reused, and the preconditions.
#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

#include <gtest/gtest.h>

#include "tests/common_vez/core/scoped_simd.h"
#include "tests/common_vez/core/stat_fixtures.h"
#include "vez/core.hpp"
#include "vez/stat.hpp"

namespace {

using namespace stat_fixtures;
using vez::Mat;

// Checks per-channel mean and standard deviation by recomputing them from sums that a plain loop
// gathers pixel by pixel. The random sweep feeds one matrix and an optional mask to the reference
// and to the library, then compares within a rounding step, within a tolerance or bit for bit,
// depending on the depth. Fixed images add cases worked out by hand: sums beyond 32 bits, masks,
// constant data and outputs supplied by the caller. The empty proxy returned here stands both for
// an absent mask and for an output that is not wanted. The death test matches the assertion text,
// so rewording a precondition in the library breaks it.
const vez::_OutputArray &noMask()
{
	return vez::emptyOutputArray();
}

struct Sums {
	// Filled with meaningful values for depths up to 16S only; for wider depths they stay 0 and
	// exactSum has to be used.
	std::vector<double> sum, sqsum; // of 8- and 16-bit data, exact (below 2^53)
	std::vector<long double> exactSum;
	int64_t n = 0;
};

// Adds up each channel of the pixels whose mask byte is not zero, or of the whole matrix when mask
// is null. Integer totals are kept in int64_t and turned into double once at the end, so no
// rounding builds up along the way.
Sums referenceSums(const Mat &m, const Mat *mask)
{
	const int cn = m.channels();
	Sums s;
	std::vector<int64_t> isum(cn), isq(cn);
	s.sum.assign(cn, 0);
	s.sqsum.assign(cn, 0);
	s.exactSum.assign(cn, 0);
	for (int y = 0; y < m.rows; y++)
		for (int x = 0; x < m.cols; x++) {
			// The mask has one byte per pixel, so a zero skips all channels together and n counts
			// pixels, not elements.
			if (mask && !mask->ptr(y)[x])
				continue;
			s.n++;
			for (int c = 0; c < cn; c++) {
				const double v = valueAt<double>(m, y, x * cn + c);
				s.exactSum[c] += v;
				// Relies on the depth codes up to VEZ_16S being the 8- and 16-bit types. A 16-bit
				// square is at most 65535 * 65535 = 4294836225, which overflows int32_t but leaves
				// int64_t ample room.
				if (m.depth() <= VEZ_16S) {
					const int64_t i = valueAt<int64_t>(m, y, x * cn + c);
					isum[c] += i;
					isq[c] += i * i;
				}
			}
		}
	for (int c = 0; c < cn; c++) {
		s.sum[c] = (double)isum[c];
		s.sqsum[c] = (double)isq[c];
	}
	return s;
}

// Within one unit in the last place of the exact quotient.
void expectWithinUlp(double got, long double exact, const std::string &what)
{
	// The allowed gap is the distance from the rounded quotient to the next double above it. The
	// added 1e-300 is a tiny floor that does not matter for ordinary values.
	const double nearest = (double)exact;
	EXPECT_LE(std::fabs(got - nearest),
	          std::fabs(std::nextafter(nearest, INFINITY) - nearest) + 1e-300)
	        << what << ": " << got << " against " << (double)exact;
}

TEST(MeanTest, EveryDepthRegionAndMask)
{
	std::mt19937 rng(203);
	for (int depth = VEZ_8U; depth <= VEZ_64F; depth++)
		for (int cn : {1, 2, 3, 4, 5})
			for (int width : {1, 15, 16, 17, 64, 67})
				for (uint8_t simd : {1, 0}) {
					ScopedSimd scoped(simd);
					const Mat m = randomRegion(3, width,
					                           VEZ_MAKETYPE(depth, cn), rng);
					const Mat mask = randomMask(3, width, rng);
					for (const Mat *k : {(const Mat *)nullptr, &mask}) {
						const std::string what =
						        "depth " + std::to_string(depth) + " cn " +
						        std::to_string(cn) + " width " +
						        std::to_string(width) +
						        (k ? " masked" : "") + " simd " +
						        std::to_string(simd);
						const vez::_InputArray maskArg =
						        k ? vez::_InputArray(*k)
						          : vez::_InputArray();
						const Sums s = referenceSums(m, k);
						// A mask may select no pixel; the scale is then 0, which makes the
						// expected mean and deviation 0 instead of dividing by zero.
						const double scale = s.n ? 1.0 / (double)s.n : 0.0;
						Mat means, deviations;
						vez::meanStdDev(m, means, deviations, maskArg);
						ASSERT_EQ(means.rows, cn) << what;
						ASSERT_EQ(deviations.type(), VEZ_64FC1) << what;
						// A Scalar holds four values, so five channels can be checked through
						// meanStdDev alone.
						const vez::Scalar mean =
						        cn <= 4 ? vez::mean(m, maskArg)
						                : vez::Scalar();
						for (int c = 0; c < cn; c++) {
							const long double exact =
							        s.n ? s.exactSum[c] / s.n : 0.0L;
							if (cn <= 4 && depth <= VEZ_32S) {
								expectWithinUlp(mean[c], exact,
								                what);
							} else if (cn <= 4) {
								// 32F groups of four are added in
								// single precision.
								EXPECT_NEAR(mean[c], (double)exact,
								            depth == VEZ_32F ? 1e-3
								                             : 1e-9)
								        << what;
							}
							if (depth > VEZ_16S)
								continue;
							// The one-pass formula from exact sums, bit
							// for bit.
							const double mu = s.sum[c] * scale;
							// Multiplying by the reciprocal is not the same as dividing by n in
							// the last bit. The comparisons below are exact, so this order of
							// operations must follow the library's.
							const double variance =
							        s.sqsum[c] * scale - mu * mu;
							EXPECT_EQ(means.at<double>(c, 0), mu)
							        << what;
							// Rounding can push the difference just below zero, where sqrt would
							// give NaN, so a negative variance counts as 0.
							EXPECT_EQ(deviations.at<double>(c, 0),
							          variance < 0
							                  ? 0
							                  : std::sqrt(variance))
							        << what;
						}
					}
				}
}

// Several blocks of int sums: 3000 x 3000 of 255 averages exactly 255; 16-bit and square sums
// over many blocks stay exact.
TEST(MeanTest, LargeImagesAreExact)
{
	// The sum is 9000000 * 255 = 2295000000, above INT32_MAX, so a single signed 32-bit total
	// would overflow.
	Mat full(3000, 3000, VEZ_8UC1);
	full = vez::Scalar(255);
	EXPECT_EQ(vez::mean(full, noMask())[0], 255.0);
	Mat means, deviations;
	vez::meanStdDev(full, means, deviations, noMask());
	EXPECT_EQ(means.at<double>(0, 0), 255.0);
	EXPECT_EQ(deviations.at<double>(0, 0), 0.0);
	// The first channel adds up to 90000 * 65535 = 5898150000, which is past 2^32. Four different
	// values also show whether channels get mixed.
	Mat words(300, 300, VEZ_MAKETYPE(VEZ_16U, 4));
	words = vez::Scalar(65535, 1, 0, 40000);
	const vez::Scalar w = vez::mean(words, noMask());
	EXPECT_EQ(w[0], 65535.0);
	EXPECT_EQ(w[1], 1.0);
	EXPECT_EQ(w[2], 0.0);
	EXPECT_EQ(w[3], 40000.0);
	// The four values add up to 8589934588, so the total has to be wider than 32 bits before it is
	// divided.
	const int32_t big[4] = {INT32_MAX, INT32_MAX, INT32_MAX, INT32_MAX};
	EXPECT_EQ(vez::mean(Mat(1, 4, VEZ_32SC1, (void *)big), noMask())[0], INT32_MAX);
}

// Copies the four values into a vector so that one EXPECT_EQ compares and prints them together.
std::vector<double> values(const vez::Scalar &s)
{
	return std::vector<double>(s.val, s.val + 4);
}

TEST(MeanTest, MasksAndConstantImages)
{
	Mat rgb(4, 5, VEZ_8UC3);
	rgb = vez::Scalar(1, 2, 3);
	Mat mask(4, 5, VEZ_8UC1);
	mask = vez::Scalar(0);
	// The mask is present but selects nothing, so the mean is 0 in each channel rather than a
	// division by zero.
	EXPECT_EQ(values(vez::mean(rgb, mask)), (std::vector<double>{0, 0, 0, 0}));
	// Row 2, column 3: three pixels of three bytes each into the row.
	vez::uchar *pixel = rgb.ptr(2) + 3 * 3;
	pixel[0] = 100;
	pixel[1] = 200;
	pixel[2] = 50;
	// Mask bytes 7 and 1 must weigh the same, since a mask selects and does not scale. The two
	// chosen pixels give (1 + 100) / 2 = 50.5, (2 + 200) / 2 = 101 and (3 + 50) / 2 = 26.5.
	mask.ptr(2)[3] = 7;
	mask.ptr(0)[0] = 1;
	EXPECT_EQ(values(vez::mean(rgb, mask)), (std::vector<double>{50.5, 101, 26.5, 0}));
	// Seven values of 0.7 give a variance of -2.2e-16 by the one-pass formula: the deviation is
	// 0.
	Mat constant(1, 7, VEZ_64FC1);
	constant = vez::Scalar(0.7);
	Mat deviation;
	vez::meanStdDev(constant, noMask(), deviation, noMask());
	EXPECT_EQ(deviation.at<double>(0, 0), 0.0);
}

// A fixed 1 x 4 output of a 3-channel source gets a 0 in its fourth value; an existing 1 x cn
// row is reused in place; an empty proxy is not written.
TEST(MeanTest, OutputsCreatedOrReused)
{
	Mat rgb(2, 2, VEZ_8UC3);
	rgb = vez::Scalar(10, 20, 30);
	// The nines make an untouched value visible: the fourth must turn into 0, not stay 9.
	double fixedValues[4] = {9, 9, 9, 9};
	const Mat fixedRow(1, 4, VEZ_64FC1, fixedValues);
	Mat row(1, 3, VEZ_64FC1);
	// Kept to prove that the matching row was written in place and not replaced by a new
	// allocation.
	const vez::uchar *rowData = row.data;
	vez::meanStdDev(rgb, fixedRow, row, noMask());
	EXPECT_EQ(std::vector<double>(fixedValues, fixedValues + 4),
	          (std::vector<double>{10, 20, 30, 0}));
	EXPECT_EQ(row.data, rowData);
	EXPECT_EQ(row.at<double>(0, 2), 0.0);
	// With no shape given by the caller, the result is a column with one row per channel.
	Mat created;
	vez::meanStdDev(rgb, created, noMask(), noMask());
	EXPECT_EQ(created.rows, 3);
	EXPECT_EQ(created.cols, 1);
	EXPECT_EQ(created.at<double>(1, 0), 20.0);
}

TEST(MeanDeathTest, Preconditions)
{
	// Five channels exceed what a Scalar can hold, and depth 7 has no kernel; both fail the same
	// assertion in mean.
	const Mat five(2, 2, VEZ_MAKETYPE(VEZ_8U, 5)), user(2, 2, VEZ_MAKETYPE(7, 1));
	const Mat gray(2, 2, VEZ_8UC1), wrongMask(2, 2, VEZ_8UC2);
	EXPECT_DEATH(vez::mean(five, noMask()),
	             "vez::Scalar vez::mean\\(vez::InputArray, vez::InputArray\\): Assertion `cn "
	             "<= 4 && func != 0' failed");
	EXPECT_DEATH(vez::mean(user, noMask()), "Assertion `cn <= 4 && func != 0' failed");
	EXPECT_DEATH(vez::mean(gray, wrongMask),
	             "Assertion `mask.empty\\(\\) \\|\\| mask.type\\(\\) == 0' failed");
	Mat out;
	// meanStdDev has no four-channel limit, so its assertion names the kernel alone.
	EXPECT_DEATH(vez::meanStdDev(user, out, out, noMask()),
	             "void vez::meanStdDev\\(vez::InputArray, vez::OutputArray, vez::OutputArray, "
	             "vez::InputArray\\): Assertion `func != 0' failed");
	EXPECT_DEATH(vez::meanStdDev(gray, out, out, wrongMask),
	             "Assertion `mask.empty\\(\\) \\|\\| mask.type\\(\\) == 0' failed");
	double two[2];
	// Type and shape are acceptable here, but two values cannot hold three channels, so dcn >= cn
	// fails.
	const Mat tooShort(1, 2, VEZ_64FC1, two);
	const Mat rgb(2, 2, VEZ_8UC3);
	EXPECT_DEATH(vez::meanStdDev(rgb, tooShort, out, noMask()),
	             "Assertion `dst.type\\(\\) == 6 && dst.isContinuous\\(\\) && \\(dst.cols == 1 "
	             "\\|\\| dst.rows == 1\\) && dcn >= cn' failed");
}

} // namespace
