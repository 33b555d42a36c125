// Box filter: the worked examples, the library's rounding, the sum-type switches, the scaled sums'
// conversion into 8U, the one-row and one-column rule, the isolated flag, the column filter's
// continuation, engine reuse, refused type pairs and the preconditions. Random windows, depths and
// borders are checked against scipy by the numpy oracle.
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common_vez/core/saturate.h"
#include "common_vez/imgproc/sum_filters.h"
#include "tests/common_vez/imgproc/reference.h"
#include "tests/support/capture.h"
#include "vez/imgproc.hpp"

namespace {

using imgproc_test::firstDifference;
using imgproc_test::randomImage;
using vez::Mat;
using vez::Point;
using vez::Rect;
using vez::Size;
using zercam::test::printed_by;

template <typename T>
Mat filled(int rows, int cols, int type, std::vector<T> values)
{
	Mat m(rows, cols, type);
	EXPECT_EQ(values.size(), m.total() * m.channels());
	std::memcpy(m.data, values.data(), values.size() * sizeof(T));
	return m;
}

template <typename T>
std::vector<T> valuesOf(const Mat &m)
{
	std::vector<T> out;
	for (int y = 0; y < m.rows; y++)
		out.insert(out.end(), m.ptr<T>(y), m.ptr<T>(y) + m.cols * m.channels());
	return out;
}

TEST(BoxFilterTest, WorkedExamples)
{
	// A constant 7 stays 7 inside; the zero border lowers the edges.
	Mat src(5, 6, VEZ_8UC1), dst;
	src = vez::Scalar(7);
	vez::boxFilter(src, dst, -1, Size(3, 3), Point(-1, -1), true, vez::BORDER_CONSTANT);
	EXPECT_EQ(dst.at<uint8_t>(2, 2), 7);
	EXPECT_EQ(dst.at<uint8_t>(0, 0), 3); // 28 / 9
	EXPECT_EQ(dst.at<uint8_t>(0, 2), 5); // 42 / 9

	// Halves go to the even neighbour: 2.5 gives 2, 3.5 gives 4.
	vez::boxFilter(filled<uint8_t>(1, 4, VEZ_8UC1, {2, 3, 4, 4}), dst, -1, Size(2, 1),
	               Point(0, 0), true, vez::BORDER_REPLICATE);
	EXPECT_EQ(valuesOf<uint8_t>(dst), (std::vector<uint8_t>{2, 4, 4, 4}));

	// An unnormalised 3x3 sum of 255 saturates into 8U and fits 16U.
	Mat white(4, 4, VEZ_8UC1);
	white = vez::Scalar(255);
	vez::boxFilter(white, dst, -1, Size(3, 3), Point(-1, -1), false, vez::BORDER_REPLICATE);
	EXPECT_EQ(dst.at<uint8_t>(1, 1), 255);
	vez::boxFilter(white, dst, VEZ_16U, Size(3, 3), Point(-1, -1), false,
	               vez::BORDER_REPLICATE);
	EXPECT_EQ(dst.type(), VEZ_16UC1);
	EXPECT_EQ(dst.at<uint16_t>(1, 1), 2295);

	// ddepth 5 over 8U gives float means.
	vez::boxFilter(filled<uint8_t>(1, 2, VEZ_8UC1, {2, 3}), dst, VEZ_32F, Size(2, 1),
	               Point(0, 0), true, vez::BORDER_REPLICATE);
	EXPECT_EQ(dst.type(), VEZ_32FC1);
	EXPECT_EQ(valuesOf<float>(dst), (std::vector<float>{2.5f, 3.0f}));
}

// 49 / 98 is 0.49999999999999994 in double: the library's rounding gives 1 (and -1), where a
// round-half-even of the exact value would give 0.
TEST(BoxFilterTest, RoundingFollowsTheLibraryRule)
{
	ASSERT_EQ(49 * (1.0 / 98), 0.49999999999999994);
	Mat ones(7, 14, VEZ_8UC1), minusOnes(7, 14, VEZ_16SC1), dst;
	ones = vez::Scalar(0);
	minusOnes = vez::Scalar(0);
	for (int i = 0; i < 49; i++) {
		ones.at<uint8_t>(i / 14, i % 14) = 1;
		minusOnes.at<int16_t>(i / 14, i % 14) = -1;
	}
	vez::boxFilter(ones, dst, -1, Size(14, 7), Point(0, 0), true, vez::BORDER_CONSTANT);
	EXPECT_EQ(dst.at<uint8_t>(0, 0), 1);
	vez::boxFilter(minusOnes, dst, -1, Size(14, 7), Point(0, 0), true, vez::BORDER_CONSTANT);
	EXPECT_EQ(dst.at<int16_t>(0, 0), -1);
}

// The per-pixel rounding equals the library's helper: halves, the doubles next to them, the int
// range's ends, NaN and infinities, and random scaled sums.
TEST(BoxFilterTest, InlineRoundingEqualsTheHelper)
{
	const double inf = std::numeric_limits<double>::infinity();
	std::vector<double> values = {0,
	                              -0.0,
	                              0.49999999999999994,
	                              -0.49999999999999994,
	                              2147483646.5,
	                              2147483647.0,
	                              2147483647.4,
	                              -2147483647.5,
	                              -2147483648.0,
	                              -2147483648.6,
	                              4.5e15 + 0.5,
	                              1e300,
	                              -inf,
	                              inf,
	                              std::numeric_limits<double>::quiet_NaN()};
	for (int n = -300; n <= 300; n++)
		for (double v :
		     {n + 0.5, std::nextafter(n + 0.5, -inf), std::nextafter(n + 0.5, inf)})
			values.push_back(v);
	std::mt19937_64 rng(1191);
	for (int i = 0; i < 200000; i++)
		values.push_back((double)(int32_t)rng() * (1.0 / (double)(1 + rng() % 961)));
	for (double v : values)
		ASSERT_EQ(vez::roundHalfEvenInline(v), vez::roundHalfEven(v)) << v;
}

TEST(BoxFilterTest, SumTypeSwitchesAtTheAreaLimits)
{
	struct Case {
		int srcType;
		Size ksize;
		bool normalize;
		int sumDepth;
	};
	const Case cases[] = {
	        {VEZ_8UC1, Size(4096, 2048), true, VEZ_32S},
	        {VEZ_8UC1, Size(4097, 2048), true, VEZ_64F},
	        {VEZ_8UC1, Size(4097, 2048), false, VEZ_32S},
	        {VEZ_MAKETYPE(VEZ_16U, 2), Size(256, 128), true, VEZ_32S},
	        {VEZ_MAKETYPE(VEZ_16U, 2), Size(257, 128), true, VEZ_64F},
	        {VEZ_16SC1, Size(256, 256), true, VEZ_32S},
	        {VEZ_16SC1, Size(256, 257), true, VEZ_64F},
	        {VEZ_32SC1, Size(256, 256), true, VEZ_32S},
	        {VEZ_MAKETYPE(VEZ_32F, 3), Size(3, 3), false, VEZ_64F},
	        {VEZ_64FC1, Size(3, 3), true, VEZ_64F},
	};
	for (const Case &c : cases) {
		const int dstType = VEZ_MAKETYPE(VEZ_32F, VEZ_MAT_CN(c.srcType));
		const vez::Ptr<vez::FilterEngine> f =
		        vez::createBoxFilter(c.srcType, dstType, c.ksize, Point(-1, -1),
		                             c.normalize, vez::BORDER_REPLICATE);
		ASSERT_FALSE(f.empty());
		EXPECT_EQ(f->bufType, VEZ_MAKETYPE(c.sumDepth, VEZ_MAT_CN(c.srcType)))
		        << c.srcType << " " << c.ksize.width << "x" << c.ksize.height;
	}
}

// Normalised on one row or column under any border but BORDER_REPLICATE, the window keeps only
// that direction; an anchor given for the dropped direction does not trip the engine.
TEST(BoxFilterTest, OneRowAndOneColumnAverageAlongTheLine)
{
	std::mt19937 rng(119);
	const Mat row = randomImage(1, 40, VEZ_8UC1, rng);
	Mat column;
	vez::transpose(row, column);
	for (int mode : {vez::BORDER_CONSTANT, vez::BORDER_REFLECT, vez::BORDER_MIRROR})
		for (Point anchor : {Point(-1, -1), Point(1, 1)}) {
			Mat along, lineOnly, down, columnOnly;
			vez::boxFilter(row, along, -1, Size(3, 3), anchor, true, mode);
			vez::boxFilter(row, lineOnly, -1, Size(3, 1), Point(anchor.x, 0), true,
			               mode);
			EXPECT_EQ(firstDifference(along, lineOnly), "") << mode;
			vez::boxFilter(column, down, -1, Size(3, 3), anchor, true, mode);
			vez::boxFilter(column, columnOnly, -1, Size(1, 3), Point(0, anchor.y), true,
			               mode);
			EXPECT_EQ(firstDifference(down, columnOnly), "") << mode;
		}
	// Unnormalised, the window keeps its height: the zero rows count.
	Mat sums;
	vez::boxFilter(filled<uint8_t>(1, 3, VEZ_8UC1, {1, 2, 3}), sums, VEZ_16U, Size(1, 3),
	               Point(-1, -1), false, vez::BORDER_CONSTANT);
	EXPECT_EQ(valuesOf<uint16_t>(sums), (std::vector<uint16_t>{1, 2, 3}));
}

// With the flag the region's own edges are the border; without it the parent's pixels are, also
// where a wide window reflects the right border to parent pixels left of the region.
TEST(BoxFilterTest, IsolatedRegionIgnoresItsParent)
{
	struct Case {
		Size parent;
		Rect region;
		Size ksize;
		Point anchor;
	};
	const Case cases[] = {
	        {Size(30, 20), Rect(5, 4, 17, 9), Size(5, 3), Point(-1, -1)},
	        {Size(4, 2), Rect(1, 0, 2, 2), Size(8, 2), Point(0, 1)},
	        {Size(6, 5), Rect(3, 1, 2, 3), Size(13, 7), Point(1, 6)},
	};
	std::mt19937 rng(120);
	for (const Case &c : cases)
		for (int mode : {vez::BORDER_CONSTANT, vez::BORDER_REPLICATE, vez::BORDER_REFLECT,
		                 vez::BORDER_MIRROR}) {
			const Mat parent =
			        randomImage(c.parent.height, c.parent.width, VEZ_8UC3, rng);
			const Mat region(parent, c.region);
			Mat alone, want, isolated, inParent, parentWhole;
			region.copyTo(alone);
			vez::boxFilter(alone, want, VEZ_16U, c.ksize, c.anchor, false, mode);
			vez::boxFilter(region, isolated, VEZ_16U, c.ksize, c.anchor, false,
			               mode | vez::BORDER_ISOLATED);
			EXPECT_EQ(firstDifference(isolated, want), "") << mode;
			vez::boxFilter(parent, parentWhole, VEZ_16U, c.ksize, c.anchor, false,
			               mode);
			vez::boxFilter(region, inParent, VEZ_16U, c.ksize, c.anchor, false, mode);
			EXPECT_EQ(firstDifference(inParent, Mat(parentWhole, c.region)), "")
			        << mode;
		}
}

// Scaled integer sums into 8U give the helper's byte for every sum: those a table serves (the
// 0.49999999999999994 of 49 / 98 included), the first ones past it, negative and extreme sums,
// scales too fine for a table and a scale changed between calls.
TEST(BoxFilterTest, ScaledIntegerSumsInto8UFollowTheHelper)
{
	std::vector<int> sums = {INT32_MIN, INT32_MIN + 1, -270000, INT32_MAX, INT32_MAX - 1};
	for (int s = -3; s <= 270000; s++)
		sums.push_back(s);
	const int width = (int)sums.size();
	const uint8_t *row[] = {(const uint8_t *)sums.data()};
	vez::Ptr<vez::BaseColumnFilter> f = vez::getColumnSumFilter(VEZ_32SC1, VEZ_8UC1, 1, 0, 1.0);
	auto &column = static_cast<vez::ColumnSum<int, uint8_t> &>(*f);
	std::vector<uint8_t> got((size_t)width);
	for (double k : {1.0 / 9, 1.0 / 25, 1.0 / 98, 1.0 / 225, 1.0 / 961, 1.0 / 1028, 1.0 / 1029,
	                 0.5, 3.0, 255.0, -1.0 / 9, 0.0, 1.0 / 9}) {
		column.scale = k;
		(*f)(row, got.data(), width, 1, width);
		for (int i = 0; i < width; i++)
			ASSERT_EQ(got[(size_t)i], vez::saturate_cast<uint8_t>(vez::roundHalfEven(
			                                  k * (double)sums[(size_t)i])))
			        << "scale " << k << " sum " << sums[(size_t)i];
	}
}

// Integer sums wrap as 32-bit numbers (and stay defined under the sanitizer).
TEST(BoxFilterTest, UnnormalisedIntegerSumsWrap)
{
	Mat big(3, 3, VEZ_32SC1), dst;
	big = vez::Scalar(INT32_MAX);
	vez::boxFilter(big, dst, -1, Size(3, 3), Point(-1, -1), false, vez::BORDER_REPLICATE);
	const int32_t wrapped = (int32_t)(9u * (uint32_t)INT32_MAX);
	EXPECT_EQ(valuesOf<int32_t>(dst), std::vector<int32_t>(9, wrapped));
}

TEST(BoxFilterTest, TwoColumnCallsOfOneRowEqualOneOfTwo)
{
	std::vector<std::vector<int>> rows = {{1, 2, 3}, {10, 20, 30}, {100, 200, 300}, {7, 8, 9}};
	const uint8_t *pointers[4];
	for (int i = 0; i < 4; i++)
		pointers[i] = (const uint8_t *)rows[i].data();
	const int step = 3 * sizeof(int);
	int once[2][3], twice[2][3];
	vez::Ptr<vez::BaseColumnFilter> a = vez::getColumnSumFilter(VEZ_32SC1, VEZ_32SC1, 3, -1);
	(*a)(pointers, (uint8_t *)once, step, 2, 3);
	vez::Ptr<vez::BaseColumnFilter> b = vez::getColumnSumFilter(VEZ_32SC1, VEZ_32SC1, 3, -1);
	(*b)(pointers, (uint8_t *)twice[0], step, 1, 3);
	(*b)(pointers + 1, (uint8_t *)twice[1], step, 1, 3);
	EXPECT_EQ(0, std::memcmp(once, twice, sizeof once));
	EXPECT_EQ(once[0][0], 111);
	EXPECT_EQ(once[1][2], 339);
}

TEST(BoxFilterTest, OneEngineOnANarrowerThenAWiderImage)
{
	std::mt19937 rng(121);
	const vez::Ptr<vez::FilterEngine> f = vez::createBoxFilter(
	        VEZ_8UC1, VEZ_8UC1, Size(5, 5), Point(-1, -1), true, vez::BORDER_REFLECT);
	for (int width : {10, 40, 7}) {
		const Mat src = randomImage(12, width, VEZ_8UC1, rng);
		Mat got(12, width, VEZ_8UC1), want;
		f->apply(src, got);
		vez::boxFilter(src, want, -1, Size(5, 5), Point(-1, -1), true, vez::BORDER_REFLECT);
		EXPECT_EQ(firstDifference(got, want), "") << width;
	}
}

// Both halves of an unsupported pair are reported, and dst keeps its contents.
TEST(BoxFilterTest, UnsupportedPairsPrintAndLeaveDstAlone)
{
	struct Case {
		int srcType, ddepth;
		bool normalize;
		Size ksize;
		const char *printed;
	};
	// clang-format off
	const Case cases[] = {
	        {VEZ_8SC1, -1, true, Size(3, 3),
	         "Unsupported combination of source format (=1), and buffer format (=4)\n"
	         "Unsupported combination of sum format (=4), and destination format (=1)\n"},
	        {VEZ_8UC2, VEZ_8S, true, Size(3, 3), "Unsupported combination of sum format (=12), and destination format (=9)\n"},
	        {VEZ_32FC1, VEZ_32S, true, Size(3, 3), "Unsupported combination of sum format (=6), and destination format (=4)\n"},
	        {VEZ_32SC1, -1, true, Size(257, 256),
	         "Unsupported combination of source format (=4), and buffer format (=6)\n"
	         "Unsupported combination of sum format (=6), and destination format (=4)\n"},
	};
	// clang-format on
	for (const Case &c : cases) {
		const Mat src(4, 4, c.srcType);
		Mat dst(2, 3, VEZ_8UC1);
		dst = vez::Scalar(77);
		const uint8_t *before = dst.data;
		EXPECT_EQ(printed_by([&] {
			          vez::boxFilter(src, dst, c.ddepth, c.ksize, Point(-1, -1),
			                         c.normalize, vez::BORDER_REPLICATE);
		          }),
		          c.printed);
		EXPECT_EQ(dst.data, before);
		EXPECT_EQ(dst.rows, 2);
		EXPECT_EQ(valuesOf<uint8_t>(dst), std::vector<uint8_t>(6, 77));
	}
}

TEST(BoxFilterDeathTest, Preconditions)
{
	const Mat src(4, 4, VEZ_8UC1);
	Mat dst;
	EXPECT_DEATH(
	        vez::boxFilter(src, dst, -1, Size(3, 3), Point(-1, -1), true, vez::BORDER_WRAP),
	        "columnBorderType != BORDER_WRAP");
	EXPECT_DEATH(
	        vez::boxFilter(src, dst, -1, Size(3, 3), Point(3, 0), true, vez::BORDER_REPLICATE),
	        "0 <= anchor.x && anchor.x < ksize.width");
	EXPECT_DEATH(
	        vez::getRowSumFilter(VEZ_8UC1, VEZ_32SC2, 3),
	        "vez::getRowSumFilter\\(int, int, int, int\\): Assertion `\\(\\(\\(\\(sumType\\)");
	EXPECT_DEATH(vez::getColumnSumFilter(VEZ_32SC1, VEZ_8UC3, 3),
	             "vez::getColumnSumFilter\\(int, int, int, int, double\\): Assertion "
	             "`\\(\\(\\(\\(sumType\\)");
	const int sizes[3] = {2, 2, 2};
	Mat cube;
	cube.create(3, sizes, VEZ_8UC1);
	EXPECT_DEATH(vez::boxFilter(cube, dst, -1, Size(3, 3)), "p\\[-1\\] <= 2");
}

} // namespace
