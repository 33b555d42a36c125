// The linear filters' own decisions: kernel analysis, the factories' choice of buffer, fixed
// point and filter, the casts, the small symmetric filters against the general sums with the
// vector operations on and off, the 2-D filter's examples and the refusals. Whole images are
// checked against numpy and scipy by numpy_oracle_test.py.
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common_vez/imgproc/column_filters.h"
#include "common_vez/imgproc/row_filters.h"
#include "tests/common_vez/core/scoped_simd.h"
#include "tests/common_vez/imgproc/reference.h"
#include "tests/support/capture.h"
#include "vez/imgproc.hpp"
#include "vez/vez_mat.hpp"

namespace {

using imgproc_test::firstDifference;
using imgproc_test::randomImage;
using vez::Mat;
using vez::Point;
using vez::Size;
using vez::uchar;
using zercam::test::printed_by;

// The element type of the vector fixes the depth of the Mat, so a test picks an int, float or
// double kernel by its template argument.
template <typename T>
Mat rowOf(const std::vector<T> &v)
{
	Mat m(1, (int)v.size(), vez::DataType<T>::type);
	for (size_t i = 0; i < v.size(); i++)
		m.at<T>(0, (int)i) = v[i];
	return m;
}

// The value is given for four channels, so types of up to four channels are filled evenly.
Mat filled(int rows, int cols, int type, double value)
{
	Mat m(rows, cols, type);
	m = vez::Scalar(value, value, value, value);
	return m;
}

// The taps come row by row and v must hold rows x cols of them.
Mat kernel2D(int rows, int cols, std::vector<float> v)
{
	Mat m(rows, cols, VEZ_32FC1);
	for (int i = 0; i < rows * cols; i++)
		m.at<float>(i / cols, i % cols) = v[i];
	return m;
}

TEST(KernelType, FlagsOfTheKernels)
{
	// The expected numbers are sums of bits: 1 symmetric, 2 antisymmetric, 4 smoothing (no
	// negative tap, sum 1), 8 all integers. So {0.25, 0.5, 0.25} gives 1 + 4 = 5 and {-1, 0, 1}
	// gives 2 + 8 = 10. A kernel of zeros is its own negative and gets 1 + 2 + 8 = 11.
	struct Case {
		std::vector<double> k;
		Point anchor;
		int expected;
	};
	// This is 2^31, one more than an int can hold, so it loses the integer bit, while -2^31 still
	// fits and keeps it. The last two cases bracket the tolerance on the sum: 1e-7 off still
	// counts as 1, 3e-7 does not.
	const double big = 2147483648.0;
	const Case cases[] = {
	        {{0.25, 0.5, 0.25}, Point(1, 0), 5},
	        {{-1, 0, 1}, Point(1, 0), 10},
	        {{1, 2, 1}, Point(1, 0), 9},
	        {{1}, Point(0, 0), 13},
	        {{0, 0, 0}, Point(1, 0), 11},
	        {{1, 2, 1}, Point(0, 0), 8},
	        {{1, 2, 1}, Point(2, 0), 8},
	        {{0.5, 0.5}, Point(0, 0), 4},
	        {{2.5}, Point(0, 0), 1},
	        {{2147483647.0}, Point(0, 0), 9},
	        {{big}, Point(0, 0), 1},
	        {{-big}, Point(0, 0), 9},
	        {{std::nan("")}, Point(0, 0), 0}, // a NaN sum is not 1
	        {{0.5, INFINITY, 0.5}, Point(1, 0), 1},
	        {{0.5, 1e-7, 0.5}, Point(1, 0), 5},
	        {{0.5, 3e-7, 0.5}, Point(1, 0), 1},
	};
	for (const Case &c : cases)
		EXPECT_EQ(vez::getKernelType(rowOf(c.k), c.anchor), c.expected)
		        << c.k[0] << " of " << c.k.size() << " at " << c.anchor.x;
	// A column kernel is centred by its y; a 3 x 3 kernel never gets a symmetry flag.
	Mat column = rowOf<double>({1, 2, 1}).reshape(1, 3);
	EXPECT_EQ(vez::getKernelType(column, Point(0, 1)), 9);
	Mat square = filled(3, 3, VEZ_64FC1, 1.0 / 9);
	// Only the two symmetry bits are masked out, as the taps of 1/9 may set others.
	EXPECT_EQ(vez::getKernelType(square, Point(1, 1)) & 3, 0);
	// An empty kernel has no element to refute the integer bit, and no other bit is set.
	EXPECT_EQ(vez::getKernelType(Mat(), Point(0, 0)), 8);
}

// The engine the factory builds for an 8-bit source: its buffer type, its filters' classes and
// their prepared taps.
TEST(SeparableFactory, BufferFixedPointAndAnchor)
{
	using SmallRow = vez::SymmRowSmallFilter<uchar, int, vez::SymmRowSmallVec_8u32s>;
	using SmallColumn8u =
	        vez::SymmColumnSmallFilter<vez::FixedPtCastEx<int, uchar>, vez::ColumnNoVec>;
	using SmallColumn16s =
	        vez::SymmColumnSmallFilter<vez::Cast<int, short>, vez::SymmColumnSmallVec_32s16s>;
	// The taps are exact in 8-bit fixed point: times 256 they become 64, 128 and 64, the values
	// looked for in the prepared kernels below.
	const Mat smooth = rowOf<float>({0.25f, 0.5f, 0.25f});
	auto engine = vez::createSeparableLinearFilter(VEZ_8UC1, VEZ_8UC1, smooth, smooth,
	                                               Point(-1, -1), 1.5, vez::BORDER_REFLECT);
	// The checks that follow dereference the engine, so the test has to stop here if there is
	// none.
	ASSERT_FALSE(engine.empty());
	EXPECT_EQ(engine->bufType, VEZ_32SC1);
	// The cast yields null for any other filter class, so it checks the factory's choice and also
	// gives access to the prepared taps.
	auto *row = dynamic_cast<SmallRow *>(engine->rowFilter.get());
	ASSERT_NE(row, nullptr);
	EXPECT_EQ(row->kernel.at<int>(0, 1), 128);
	auto *column = dynamic_cast<SmallColumn8u *>(engine->columnFilter.get());
	ASSERT_NE(column, nullptr);
	// Each pass scales by 2^8, so the sum carries 2^16 in all. The cast shifts by 16 after adding
	// half of that, 2^15, and delta has to be scaled by the same 2^16.
	EXPECT_EQ(column->castOp.shift, 16);
	EXPECT_EQ(column->castOp.roundValue, 1u << 15);
	EXPECT_EQ(column->delta, 98304); // 1.5 x 2^16
	EXPECT_EQ(column->kernel.at<int>(0, 0), 64);

	// The same fractional taps into 16S have no fixed-point path and get a float buffer.
	engine = vez::createSeparableLinearFilter(VEZ_8UC1, VEZ_16SC1, smooth, smooth,
	                                          Point(-1, -1), 0, vez::BORDER_REFLECT);
	EXPECT_EQ(engine->bufType, VEZ_32FC1);

	// Integer taps into 16S keep an int buffer without scaling. Delta 2.5 becomes 2, half to even,
	// and both the filter and its vector operation hold it; if they differed, the two parts of a
	// row would be shifted unequally.
	engine = vez::createSeparableLinearFilter(VEZ_8UC3, VEZ_16SC3, rowOf<int>({-1, 0, 1}),
	                                          rowOf<int>({1, 2, 1}), Point(-1, -1), 2.5,
	                                          vez::BORDER_REPLICATE);
	EXPECT_EQ(engine->bufType, VEZ_MAKETYPE(VEZ_32S, 3));
	auto *small16 = dynamic_cast<SmallColumn16s *>(engine->columnFilter.get());
	ASSERT_NE(small16, nullptr);
	EXPECT_EQ(small16->delta, 2);
	EXPECT_EQ(small16->vecOp.delta, 2);

	// A single tap of 1 has the symmetric, smoothing and integer bits, yet it does not get the
	// integer buffer.
	engine = vez::createSeparableLinearFilter(VEZ_8UC1, VEZ_8UC1, rowOf<float>({1}),
	                                          rowOf<float>({1}), Point(-1, -1), 0,
	                                          vez::BORDER_REPLICATE);
	EXPECT_EQ(engine->bufType, VEZ_32FC1);
	// The buffer follows the deeper side: a 64F destination makes it 64F although source and
	// kernel are shallower.
	engine = vez::createSeparableLinearFilter(VEZ_16UC1, VEZ_64FC1, smooth, smooth,
	                                          Point(-1, -1), 0, vez::BORDER_REPLICATE);
	EXPECT_EQ(engine->bufType, VEZ_64FC1);

	// The default anchor is resolved for each axis from its own kernel length, 5 / 2 = 2 and 3 / 2
	// = 1.
	engine = vez::createSeparableLinearFilter(VEZ_8UC1, VEZ_8UC1, rowOf<float>({1, 2, 3, 2, 1}),
	                                          smooth, Point(-1, -1), 0, vez::BORDER_REPLICATE);
	EXPECT_EQ(engine->anchor, Point(2, 1));
}

// Each unsupported stage prints its line; the engine is then empty and dst keeps its data.
TEST(SeparableFactory, UnsupportedPairsPrintAndLeaveDstAlone)
{
	const Mat k = rowOf<float>({1, 2, 1});
	// A type code is the depth plus 8 for each channel after the first, so 6 is one channel of 64F
	// and 5 one of 32F. The row stage exists here, hence a single line.
	EXPECT_EQ(printed_by([&] {
		          EXPECT_TRUE(vez::createSeparableLinearFilter(VEZ_64FC1, VEZ_32FC1, k, k,
		                                                       Point(-1, -1), 0, 1)
		                              .empty());
	          }),
	          " Unsupported combination of buffer format (=6), and destination format (=5)\n");
	// Two channels add 8: 8S gives 1 + 8 = 9, the 32F buffer 13 and 32S 12. Both lines appear, so
	// a missing row filter does not keep the column stage from being tried.
	EXPECT_EQ(printed_by([&] {
		          EXPECT_TRUE(vez::createSeparableLinearFilter(VEZ_MAKETYPE(VEZ_8S, 2),
		                                                       VEZ_32SC2, k, k,
		                                                       Point(-1, -1), 0, 1)
		                              .empty());
	          }),
	          "Unsupported combination of source format (=9), and buffer format (=13)\n"
	          " Unsupported combination of buffer format (=13), and destination format "
	          "(=12)\n");
	Mat src = filled(4, 4, VEZ_8UC1, 9), dst = filled(4, 4, VEZ_32SC1, 7);
	// The pointer shows that dst was not allocated anew, and the pixel below that it was not
	// written.
	const uchar *data = dst.data;
	printed_by([&] { vez::separableFilter2D(src, dst, VEZ_32S, k, k, Point(-1, -1), 0, 1); });
	EXPECT_EQ(dst.data, data);
	EXPECT_EQ(dst.at<int>(3, 3), 7);
}

TEST(SeparableFactory, WrapBorderAndEvenFlaggedKernelsDie)
{
	// EXPECT_DEATH runs the statement in a child process and matches the text against its error
	// output, so the abort does not end the test run.
	const Mat k = rowOf<float>({1, 2, 1});
	Mat src = filled(4, 4, VEZ_8UC1, 9), dst;
	EXPECT_DEATH(vez::separableFilter2D(src, dst, -1, k, k, Point(-1, -1), 0, vez::BORDER_WRAP),
	             "BORDER_WRAP");
	// The flag is given by hand, as an even kernel has no centre tap for the mirrored pairs to
	// share.
	EXPECT_DEATH(vez::getLinearRowFilter(VEZ_8UC1, VEZ_32SC1, rowOf<int>({1, 1}), 1,
	                                     vez::KERNEL_SYMMETRICAL),
	             "ksize % 2 == 1");
	EXPECT_DEATH(vez::getLinearColumnFilter(VEZ_32FC1, VEZ_32FC1, rowOf<float>({1, 2, 2, 1}), 2,
	                                        vez::KERNEL_SYMMETRICAL),
	             "ksize % 2 == 1");
}

TEST(Casts, RoundHalvesToEvenAndSaturate)
{
	// 255.5 rounds to 256 and is then clamped to 255. NaN gives 0, while infinity gives the upper
	// limit.
	const vez::Cast<float, uchar> toU8;
	const float u8In[] = {2.5f, 3.5f, -0.5f, 255.5f, 300.f, -3.7f, NAN, INFINITY};
	const int u8Out[] = {2, 4, 0, 255, 255, 0, 0, 255};
	for (int i = 0; i < 8; i++)
		EXPECT_EQ(toU8(u8In[i]), u8Out[i]) << u8In[i];
	// 1e300 is far outside int, so this case fails if the value passes through an int without
	// being clamped first.
	const vez::Cast<double, short> toS16;
	const double s16In[] = {-2.5, -3.5, 40000, -40000, 1e300};
	const int s16Out[] = {-2, -4, 32767, -32768, 32767};
	for (int i = 0; i < 5; i++)
		EXPECT_EQ(toS16(s16In[i]), s16Out[i]) << s16In[i];
	EXPECT_EQ((vez::Cast<int, short>()(70000)), 32767);
	// The half rounds up to 65536, one too many for 16 bits, and so the clamp decides.
	EXPECT_EQ((vez::Cast<double, ushort>()(65535.5)), 65535);
	EXPECT_EQ((vez::Cast<float, float>()(-0.25f)), -0.25f);

	struct Fixed {
		int bits, sum, expected;
	};
	// With 16 bits the first sum is 127.5 in fixed point; adding 2^15 makes it 128 x 65536, so
	// halves go up here, not to even. With 0 bits nothing is added or shifted and only the clamp
	// acts. A count of 33 acts as 1: (5 + 1) >> 1 = 3.
	const Fixed fixed[] = {
	        {16, 127 * 65536 + 32768, 128},
	        {16, -1, 0},
	        {16, 256 * 65536, 255},
	        {0, 300, 255},
	        {0, -5, 0},
	        {33, 5, 3}, // shift 1, round 1
	        {-1, INT32_MIN, 0},
	        {16, INT32_MAX, 0}, // the round wraps below 0
	};
	for (const Fixed &f : fixed)
		EXPECT_EQ((vez::FixedPtCastEx<int, uchar>(f.bits)(f.sum)), f.expected)
		        << f.bits << " " << f.sum;
	// The shift keeps the low five bits of the count, and those of -1 are 31.
	EXPECT_EQ((vez::FixedPtCastEx<int, uchar>(-1).shift), 31);
}

TEST(ColumnFactory, IntDeltaRoundsToEvenAndPairsPrintTheirCodes)
{
	using General = vez::ColumnFilter<vez::Cast<int, short>, vez::ColumnNoVec>;
	const Mat k = rowOf<int>({1, 2, 3});
	// An int buffer needs an int delta, so 2.5 and 3.5 both go to the even neighbour, 2 and 4. A
	// float buffer keeps the fraction.
	EXPECT_EQ(General(k, 0, 2.5, {}, {}).delta, 2);
	EXPECT_EQ(General(k, 0, 3.5, {}, {}).delta, 4);
	EXPECT_EQ((vez::ColumnFilter<vez::Cast<float, float>, vez::ColumnNoVec>(rowOf<float>({1}),
	                                                                        0, 0.1, {}, {})
	                   .delta),
	          0.1f);
	// From 32S to 16S there is a filter with symmetry flags but none for flags 0, so the same pair
	// fails here and succeeds just below with a symmetric kernel.
	EXPECT_EQ(
	        printed_by([&] {
		        EXPECT_TRUE(
		                vez::getLinearColumnFilter(VEZ_32SC1, VEZ_16SC1, k, 1, 0).empty());
	        }),
	        " Unsupported combination of buffer format (=4), and destination format (=3)\n");
	EXPECT_FALSE(vez::getLinearColumnFilter(VEZ_32SC1, VEZ_16SC1, rowOf<int>({1, 2, 1}), 1,
	                                        vez::KERNEL_SYMMETRICAL)
	                     .empty());
	// Three channels add 16: 4 + 16 = 20 for 32S and 2 + 16 = 18 for 16U.
	EXPECT_EQ(
	        printed_by([&] {
		        vez::getLinearColumnFilter(VEZ_MAKETYPE(VEZ_32S, 3),
		                                   VEZ_MAKETYPE(VEZ_16U, 3), k, 1, 0);
	        }),
	        " Unsupported combination of buffer format (=20), and destination format (=18)\n");
}

// A row of (width + ksize - 1) x cn random bytes through a row filter.
Mat filterRow(vez::BaseRowFilter &f, const std::vector<uchar> &src, int width, int cn)
{
	// The output is one int per channel value and starts at -1, so an element the filter skips
	// shows up unless -1 is its true value.
	Mat out = filled(1, width * cn, VEZ_32SC1, -1);
	f(src.data(), out.data, width, cn);
	return out;
}

// The widths lie below, on and between multiples of 8 and 16, so the vector part may cover
// nothing, all or part of a row and leave tails of several lengths.
const int kWidths[] = {1, 3, 7, 13, 15, 16, 20, 35};

// The flags go to the factory as they stand and need not suit the kernel. The column test uses the
// same type.
struct RowCase {
	std::vector<int> k;
	int flags;
};

// The small 8-bit row filter gives the same values with the switch on and off, for every flag
// the constructor accepts, matching the kernel or not; with matching flags it equals the general
// sum. Coefficients above 16 bits stay scalar.
TEST(SmallRowFilter, SwitchOnEqualsOffAndMatchingFlagsEqualTheGeneralSum)
{
	// Cases such as {4, 9, -2} claim a symmetry the kernel lacks. The small filter then no longer
	// equals the general sum, but its vector and scalar parts must still agree on which taps they
	// read.
	const RowCase cases[] = {
	        {{1}, 3},
	        {{7}, 1},
	        {{0}, 2},
	        {{5}, 2},
	        {{1, 2, 1}, 1},
	        {{1, -2, 1}, 1},
	        {{3, 5, 3}, 1},
	        {{-1, 0, 1}, 2},
	        {{-3, 0, 3}, 2},
	        {{1, 0, -2, 0, 1}, 1},
	        {{1, 4, 6, 4, 1}, 1},
	        {{-1, -2, 0, 2, 1}, 2},
	        {{4, 9, -2}, 1},
	        {{4, 9, -2}, 2},
	        {{1, 2, 3, 4, 5}, 1},
	        {{1, 2, 3, 4, 5}, 2},
	        {{1, 2, 1}, 3},
	        {{40000, 1, 40000}, 1},
	        {{-40000, 0, 40000}, 2},
	        {{32767, -32768, 32767}, 1},
	        {{1 << 30, 3, 1 << 30}, 1},
	};
	std::mt19937 rng(3);
	for (const RowCase &c : cases) {
		const Mat k = rowOf<int>(c.k);
		const int ksize = (int)c.k.size();
		// True when kernel and flags share a symmetry bit. {1, 2, 1} with flags 3 shares bit 1 and
		// is compared with the general sum; {5} with flags 2 shares none and is only compared on
		// against off.
		const bool matches = vez::getKernelType(k, Point(ksize / 2, 0)) & c.flags & 3;
		auto small = vez::getLinearRowFilter(VEZ_8UC1, VEZ_32SC1, k, ksize / 2, c.flags);
		// The general filter has no vector operation and uses no symmetry, which makes it an
		// independent reference.
		vez::RowFilter<uchar, int, vez::RowNoVec> general(k, ksize / 2, {});
		for (int cn : {1, 3})
			for (int width : kWidths) {
				// The window needs ksize - 1 extra pixels beyond the output width, each of cn
				// bytes.
				std::vector<uchar> src((size_t)(width + ksize - 1) * cn);
				for (uchar &b : src)
					b = (uchar)rng();
				Mat on, off;
				// The vector operation prints a line for some antisymmetric kernels, as
				// SmallRowVector shows; catching it keeps it out of the test's output.
				printed_by([&] {
					ScopedSimd simd(1);
					on = filterRow(*small, src, width, cn);
				});
				{
					ScopedSimd simd(0);
					off = filterRow(*small, src, width, cn);
				}
				const std::string where = "kernel " + std::to_string(c.k[0]) +
				                          ".. of " + std::to_string(ksize) +
				                          " flags " + std::to_string(c.flags) +
				                          " width " + std::to_string(width) +
				                          " cn " + std::to_string(cn);
				// The assertion ends the test at the first difference, with the case spelled out
				// in where, since later widths would mostly repeat it.
				ASSERT_EQ(firstDifference(on, off), "") << where;
				if (matches) {
					ASSERT_EQ(firstDifference(
					                  on, filterRow(general, src, width, cn)),
					          "")
					        << where;
				}
			}
	}
}

TEST(SmallRowVector, CoverageAndTheDifferenceLine)
{
	const std::vector<uchar> src(64, 3);
	std::vector<int> dst(64);
	// Here expected is the number of values the vector operation reports as done; the filter has
	// to finish the rest one by one.
	struct Case {
		std::vector<int> k;
		int flags, width, expected;
		bool prints;
	};
	// In the cases that are covered the count is the width cut down to a multiple of 4: 15 gives
	// 12, 35 gives 32, 3 gives 0. A tap of 40000 does not fit 16 bits and covers nothing. A single
	// tap of 0 is covered as antisymmetric but not once the symmetric bit is set too.
	const Case cases[] = {
	        {{1, 2, 1}, 1, 3, 0, false},      {{1, 2, 1}, 1, 15, 12, false},
	        {{1, 2, 1}, 1, 16, 16, false},    {{1, 2, 1}, 1, 35, 32, false},
	        {{1, 40000, 1}, 1, 35, 0, false}, {{7}, 1, 35, 0, false},
	        {{0}, 2, 35, 32, false},          {{0}, 3, 35, 0, false},
	        {{-3, 0, 3}, 2, 8, 8, true},      {{-3, 0, 3}, 2, 3, 0, true},
	        {{-1, 0, 1}, 2, 8, 8, false},
	};
	for (const Case &c : cases) {
		const vez::SymmRowSmallVec_8u32s op(rowOf<int>(c.k), c.flags);
		// Starting at -1 keeps a call that never ran from passing as one that covered 0.
		int n = -1;
		const std::string out =
		        printed_by([&] { n = op(src.data(), (uchar *)dst.data(), c.width, 1); });
		EXPECT_EQ(n, c.expected) << c.k[0] << " width " << c.width;
		// The text is compared exactly, trailing space included. It appears for {-3, 0, 3} even at
		// width 3, where nothing is covered, and not for {-1, 0, 1}.
		EXPECT_EQ(out, c.prints ? "rrrrrrrr666666666 \n" : "") << c.k[0];
	}
}

// Three 32-bit rows through a column filter into 16-bit outputs.
Mat filterColumn(vez::BaseColumnFilter &f, const Mat &rows, int width)
{
	// A column filter takes one pointer per buffer row, so the three taps read the rows from top
	// to bottom.
	const uchar *p[3] = {rows.ptr(0), rows.ptr(1), rows.ptr(2)};
	Mat out = filled(1, width, VEZ_16SC1, -1);
	// The step is in bytes; with a count of 1 a single output row is written.
	f(p, out.data, (int)out.step[0], 1, width);
	return out;
}

// The three-tap 16-bit column filter gives the same values with the switch on and off, matching
// flags or not, saturating and wrapping alike; with matching flags it equals the general sum.
TEST(SmallColumnFilter, SwitchOnEqualsOffAndMatchingFlagsEqualTheGeneralSum)
{
	using General = vez::ColumnFilter<vez::Cast<int, short>, vez::ColumnNoVec>;
	// The first cases have taps of 1, 2 and -2, and later ones arbitrary taps and mismatched
	// flags, so special and general sums both run. The taps of 2^20 push products past 32 bits.
	const RowCase cases[] = {
	        {{1, 2, 1}, 1},
	        {{1, -2, 1}, 1},
	        {{2, 2, 2}, 1},
	        {{-1, 0, 1}, 2},
	        {{1, 0, -1}, 2},
	        {{-1, 3, 1}, 2},
	        {{-5, 0, 5}, 2},
	        {{4, 9, -2}, 1},
	        {{4, 9, -2}, 2},
	        {{0, 0, 0}, 3},
	        {{1 << 20, -7, 1 << 20}, 1},
	};
	std::mt19937 rng(4);
	// 3.5 has to round to 4 in the vector and the scalar part alike, and -100000 moves most
	// moderate sums below the 16-bit range, into the clamp.
	for (const RowCase &c : cases)
		for (double delta : {0.0, 3.5, -100000.0})
			for (int width : kWidths) {
				const Mat k = rowOf<int>(c.k);
				auto small = vez::getLinearColumnFilter(VEZ_32SC1, VEZ_16SC1, k, 1,
				                                        c.flags, delta, 0);
				Mat rows(3, width, VEZ_32SC1);
				// Three values in four lie within 30000 of zero, where small taps often stay in
				// range; the fourth is any 32-bit pattern, which makes sums wrap.
				for (int y = 0; y < 3; y++)
					for (int x = 0; x < width; x++)
						rows.at<int>(y, x) =
						        rng() % 4 ? (int)(rng() % 60001) - 30000
						                  : (int)rng();
				Mat on, off;
				{
					ScopedSimd simd(1);
					on = filterColumn(*small, rows, width);
				}
				{
					ScopedSimd simd(0);
					off = filterColumn(*small, rows, width);
				}
				const std::string where = std::to_string(c.k[0]) + " " +
				                          std::to_string(c.k[1]) + " flags " +
				                          std::to_string(c.flags) + " width " +
				                          std::to_string(width);
				ASSERT_EQ(firstDifference(on, off), "") << where;
				// A filter built with the wrong symmetry has no reason to equal the general sum,
				// so that comparison waits for a shared symmetry bit.
				if (vez::getKernelType(k, Point(1, 0)) & c.flags & 3) {
					General general(k, 1, delta, {}, {});
					ASSERT_EQ(firstDifference(
					                  on, filterColumn(general, rows, width)),
					          "")
					        << where;
				}
			}
}

TEST(SmallColumnFilter, SaturatesAndUsesTheAntisymmetricCentre)
{
	// The taps add up to 4, so the sums are 80000 and -80000, past both ends of 16 bits. Plain
	// truncation would give 14464 for the first.
	const Mat rows = filled(3, 8, VEZ_32SC1, 20000);
	for (uchar simd : {0, 1}) {
		ScopedSimd s(simd);
		auto f = vez::getLinearColumnFilter(VEZ_32SC1, VEZ_16SC1, rowOf<int>({1, 2, 1}), 1,
		                                    1);
		EXPECT_EQ(filterColumn(*f, rows, 8).at<short>(0, 7), 32767);
		const Mat negative = filled(3, 8, VEZ_32SC1, -20000);
		EXPECT_EQ(filterColumn(*f, negative, 8).at<short>(0, 0), -32768);
	}
	// Three different values show which row each tap reads; with equal rows an antisymmetric sum
	// would hide a swap.
	Mat abc(3, 1, VEZ_32SC1);
	abc.at<int>(0, 0) = 5;
	abc.at<int>(1, 0) = 100;
	abc.at<int>(2, 0) = 9;
	auto anti =
	        vez::getLinearColumnFilter(VEZ_32SC1, VEZ_16SC1, rowOf<int>({-1, 3, 1}), 1, 2, 1);
	// The centre tap is 3, so its row must count although antisymmetric kernels usually have 0
	// there: -5 + 300 + 9 + 1 = 305.
	EXPECT_EQ(filterColumn(*anti, abc, 1).at<short>(0, 0), 3 * 100 + 4 + 1);
	auto reverse =
	        vez::getLinearColumnFilter(VEZ_32SC1, VEZ_16SC1, rowOf<int>({1, 0, -1}), 1, 2);
	// With the signs reversed the top row counts positive: 5 - 9 = -4.
	EXPECT_EQ(filterColumn(*reverse, abc, 1).at<short>(0, 0), -4);
}

// The 2-D filter's worked examples on an 8 x 8 image.
TEST(Filter2D, WorkedExamples)
{
	Mat ten = filled(8, 8, VEZ_8UC1, 10), dst;
	const Mat ones = kernel2D(3, 3, std::vector<float>(9, 1));
	// Nine tens make 90. Adding 0.5 gives 90.5, which goes to the even 90, and 91.5 goes to 92, so
	// delta is added before the one rounding.
	for (auto [delta, expected] : {std::pair{0.0, 90}, {0.5, 90}, {1.5, 92}}) {
		vez::filter2D(ten, dst, -1, ones, Point(-1, -1), delta, vez::BORDER_REPLICATE);
		EXPECT_EQ(dst.at<uchar>(4, 4), expected) << delta;
	}
	std::mt19937 rng(9);
	const Mat src = randomImage(8, 8, VEZ_8UC1, rng);
	vez::filter2D(src, dst, -1, kernel2D(1, 1, {1}), Point(0, 0), 0, vez::BORDER_REPLICATE);
	EXPECT_EQ(firstDifference(dst, src), "");
	// The only tap sits one row up and one column left of the anchor, and the filter does not flip
	// the kernel, so (5, 6) takes its value from (4, 5). In row 0 the row above is the replicated
	// row 0.
	const Mat corner = kernel2D(3, 3, {1, 0, 0, 0, 0, 0, 0, 0, 0});
	vez::filter2D(src, dst, -1, corner, Point(1, 1), 0, vez::BORDER_REPLICATE);
	EXPECT_EQ(dst.at<uchar>(5, 6), src.at<uchar>(4, 5));
	EXPECT_EQ(dst.at<uchar>(0, 3), src.at<uchar>(0, 2));
	// With no taps at work the output is delta alone, and 7.5 rounds to the even 8.
	vez::filter2D(src, dst, -1, kernel2D(3, 3, std::vector<float>(9, 0)), Point(-1, -1), 7.5,
	              vez::BORDER_REPLICATE);
	EXPECT_EQ(dst.at<uchar>(2, 2), 8);
	// Two taps over 200 give 400, which 8U clamps to 255 and 16S keeps.
	Mat bright = filled(4, 4, VEZ_8UC1, 200);
	vez::filter2D(bright, dst, -1, kernel2D(1, 2, {1, 1}), Point(-1, -1), 0, 1);
	EXPECT_EQ(dst.at<uchar>(1, 1), 255);
	vez::filter2D(bright, dst, VEZ_16S, kernel2D(1, 2, {1, 1}), Point(-1, -1), 0, 1);
	EXPECT_EQ(dst.at<short>(1, 1), 400);
	// 7 x 7 and 5 x 10 (50 coefficients) both filter: the mean of a constant is the constant.
	for (Size k : {Size(7, 7), Size(10, 5)}) {
		// Each tap adds 0.5 x 10 = 5, so 49 taps give 245 and 50 give 250, both exact in float.
		// Size takes the width first: (10, 5) is 5 rows of 10.
		vez::filter2D(ten, dst, VEZ_32F, filled(k.height, k.width, VEZ_32FC1, 0.5),
		              Point(-1, -1), 0, vez::BORDER_REFLECT);
		EXPECT_EQ(dst.at<float>(3, 3), 5.f * k.width * k.height) << k.width;
	}
	// A 32S kernel counts as float; 4 x 4 centres at (2, 2).
	Mat k32 = filled(4, 4, VEZ_32SC1, 0);
	// The default anchor of an even side is 4 / 2 = 2, so this tap lies on the pixel itself. At
	// any other anchor the result would come from a neighbour.
	k32.at<int>(2, 2) = 3;
	vez::filter2D(src, dst, VEZ_16S, k32, Point(-1, -1), 0, vez::BORDER_REPLICATE);
	EXPECT_EQ(dst.at<short>(3, 4), 3 * src.at<uchar>(3, 4));
}

TEST(Filter2D, UnsupportedPairsPrintAndLeaveDstAlone)
{
	const Mat k = kernel2D(3, 3, std::vector<float>(9, 1));
	Mat src8 = filled(4, 4, VEZ_8UC1, 1), dst = filled(4, 4, VEZ_32SC1, 7);
	EXPECT_EQ(printed_by([&] { vez::filter2D(src8, dst, VEZ_32S, k, Point(-1, -1), 0, 1); }),
	          "Unsupported combination of source format (=0), and destination format (=4)\n");
	// The sevens it was filled with show that the refused call did not write to dst.
	EXPECT_EQ(dst.at<int>(0, 0), 7);
	// Two channels make the codes 5 + 8 = 13 and 6 + 8 = 14. This dst starts empty and must stay
	// so, which shows that nothing is allocated before the refusal.
	Mat src32 = filled(4, 4, VEZ_32FC2, 1), dst64;
	EXPECT_EQ(printed_by([&] { vez::filter2D(src32, dst64, VEZ_64F, k, Point(-1, -1), 0, 1); }),
	          "Unsupported combination of source format (=13), and destination format (=14)\n");
	EXPECT_TRUE(dst64.empty());
}

TEST(Filter2D, PlainEntryTakesTheDestinationDepth)
{
	Mat src(5, 6, VEZ_8UC1);
	// The ramp grows by 1 per column and 40 per row and ends at 165, within 8 bits, so a
	// horizontal difference tells how many columns apart its two pixels are.
	for (int y = 0; y < 5; y++)
		for (int x = 0; x < 6; x++)
			src.at<uchar>(y, x) = (uchar)(40 * y + x);
	// This entry has no depth argument, so dst must exist with its size and type before the call.
	Mat dst = filled(5, 6, VEZ_16SC1, 0);
	const Mat k = kernel2D(1, 3, {-1, 0, 1});
	// The headers are given the Mats' own data pointers, so the result is read from dst, and the
	// Mats must outlive the call. No step is given, which suits whole images without gaps between
	// rows.
	VezMat s = vezMat(src.rows, src.cols, src.type(), src.data);
	VezMat d = vezMat(dst.rows, dst.cols, dst.type(), dst.data);
	VezMat kk = vezMat(k.rows, k.cols, k.type(), k.data);
	vezFilter2D(&s, &d, &kk, VezPoint{-1, -1});
	// Inside the image the right neighbour minus the left is 84 - 82 = 2; at either edge one of
	// them is the pixel itself, which leaves 1.
	EXPECT_EQ(dst.at<short>(2, 3), 2);
	EXPECT_EQ(dst.at<short>(2, 0), 1); // the replicated left edge
	EXPECT_EQ(dst.at<short>(2, 5), 1);
}

} // namespace
