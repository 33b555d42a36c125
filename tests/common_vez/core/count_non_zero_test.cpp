// Non-zero counting for every depth, the reset form on regions, and the 8-bit vector path against
// the byte loop on runs around its block sizes.
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common_vez/core/vez2.h"
#include "tests/common_vez/core/scoped_simd.h"
#include "tests/support/capture.h"
#include "vez/arithm.hpp"
#include "vez/core.hpp"

namespace {

using vez::Mat;
using zercam::test::printed_by;

// One row of values of type T, 11 of which are non-zero.
template <typename T>
Mat rowOf(std::vector<T> values, int type)
{
	Mat m(1, (int)values.size(), type);
	std::memcpy(m.data, values.data(), values.size() * sizeof(T));
	return m;
}

TEST(CountNonZeroTest, EveryDepth)
{
	const float nanf = std::numeric_limits<float>::quiet_NaN();
	const double nan = std::numeric_limits<double>::quiet_NaN();
	struct Case {
		const char *name;
		Mat m;
		int expected;
	};
	std::vector<Case> cases;
	cases.push_back({"8U",
	                 rowOf<uint8_t>({0, 1, 0, 255, 7, 0, 0, 9, 0, 0, 0, 0, 0, 0, 0, 0, 3, 0, 1},
	                                VEZ_8UC1),
	                 6});
	cases.push_back({"8S", rowOf<int8_t>({0, -128, 0, 127, -1, 0}, VEZ_8SC1), 3});
	cases.push_back({"16U", rowOf<uint16_t>({0, 256, 1, 0, 65535, 0, 0}, VEZ_16UC1), 3});
	cases.push_back({"16S", rowOf<int16_t>({-32768, 0, 0, 0, 0, 1, 0, 0, -1}, VEZ_16SC1), 3});
	cases.push_back({"32S", rowOf<int32_t>({0, 65536, 0, 0, INT32_MIN, 0}, VEZ_32SC1), 2});
	cases.push_back(
	        {"32F", rowOf<float>({0.0f, -0.0f, nanf, 1e-45f, 0, -2.5f, 0}, VEZ_32FC1), 3});
	cases.push_back(
	        {"64F", rowOf<double>({-0.0, nan, 0.0, 4.9e-324, 0, 0, 0, 0, 1}, VEZ_64FC1), 3});
	for (Case &c : cases) {
		EXPECT_EQ(vez::CountNonZero(c.m), c.expected) << c.name;
		EXPECT_EQ(vez::CountNonZero_Reset(c.m), c.expected) << c.name;
		for (size_t i = 0; i < c.m.step[0]; i++)
			ASSERT_EQ(c.m.data[i], 0)
			        << c.name << ": -0.0 and NaN read back as +0.0 too";
		EXPECT_EQ(vez::CountNonZero(c.m), 0) << c.name;
	}
	EXPECT_EQ(vez::CountNonZero(Mat()), 0);
}

TEST(CountNonZeroDeathTest, OneChannelOfAKnownDepth)
{
	const Mat user(2, 2, VEZ_MAKETYPE(7, 1)), rgb(2, 2, VEZ_8UC3);
	EXPECT_DEATH(
	        vez::CountNonZero(user),
	        "int vez::CountNonZero\\(vez::InputArray\\): Assertion `src.channels\\(\\) == 1 && "
	        "func != 0' failed");
	EXPECT_DEATH(
	        vez::CountNonZero_Reset(rgb),
	        "int vez::CountNonZero_Reset\\(vez::InputArray\\): Assertion `src.channels\\(\\) "
	        "== 1 && func != 0' failed");
}

// The reset form clears the region only: the parent's other bytes stay as they were.
TEST(CountNonZeroTest, ResetOfARegionLeavesTheParentAlone)
{
	Mat parent(6, 40, VEZ_8UC1);
	std::memset(parent.data, 1, 6 * 40);
	Mat region(parent, vez::Rect(3, 2, 33, 3));
	EXPECT_EQ(vez::CountNonZero_Reset(region), 99);
	for (int y = 0; y < 6; y++)
		for (int x = 0; x < 40; x++) {
			const bool inside = y >= 2 && y < 5 && x >= 3 && x < 36;
			ASSERT_EQ(parent.at<vez::uchar>(y, x), inside ? 0 : 1) << y << "," << x;
		}
	EXPECT_EQ(vez::CountNonZero(parent), 240 - 99);
}

// Runs of every length around the 16- and 64-byte blocks give the byte loop's count with the
// switch on, and the reset leaves the whole run zero.
TEST(CountNonZeroTest, VectorPathEqualsTheByteLoop)
{
	std::mt19937 rng(8);
	std::uniform_int_distribution<int> byte(0, 255);
	for (int len = 0; len <= 200; len++) {
		std::vector<uint8_t> bytes(len + 1);
		for (auto &b : bytes)
			b = byte(rng) < 100 ? 0 : (uint8_t)byte(rng);
		int expected = 0;
		for (int i = 0; i < len; i++)
			expected += bytes[i] != 0;
		for (uint8_t simd : {1, 0}) {
			ScopedSimd scoped(simd);
			std::vector<uint8_t> copy = bytes;
			Mat run(1, len, VEZ_8UC1, copy.data());
			ASSERT_EQ(vez::CountNonZero(run), expected) << len;
			ASSERT_EQ(vez::CountNonZero_Reset(run), expected) << len;
			for (int i = 0; i < len; i++)
				ASSERT_EQ(copy[i], 0) << len;
			ASSERT_EQ(copy[len], bytes[len]) << "the byte after the run is not touched";
		}
	}
}

// Long runs, where the vector path adds its byte counts up in parts: every byte zero and every
// byte non-zero (each byte lane of the zero count at its largest, or at 0), and a sparse pattern,
// at lengths around the parts' multiples.
TEST(CountNonZeroTest, LongRunsCountEveryByte)
{
	enum class Fill { non_zero, sparse, zero };
	const int part = 255 * 4 * (int)vez::v2::kBytes;
	for (int parts : {1, 2, 5})
		for (int extra : {-1, 0, 1, (int)vez::v2::kBytes + 3})
			for (Fill fill : {Fill::non_zero, Fill::sparse, Fill::zero}) {
				const int len = parts * part + extra;
				std::vector<uint8_t> bytes(len);
				int expected = 0;
				for (int i = 0; i < len; i++) {
					bytes[i] = fill == Fill::zero ? 0
					           : fill == Fill::sparse
					                   ? (uint8_t)(i % 7 == 0 ? 0 : i)
					                   : (uint8_t)(1 + i % 255);
					expected += bytes[i] != 0;
				}
				Mat run(1, len, VEZ_8UC1, bytes.data());
				ASSERT_EQ(vez::CountNonZero(run), expected)
				        << len << " fill " << (int)fill;
				ASSERT_EQ(vez::CountNonZero_Reset(run), expected)
				        << len << " fill " << (int)fill;
				ASSERT_EQ(std::count(bytes.begin(), bytes.end(), 0), len) << len;
			}
}

// Regions of a parent, counted row by row: widths on both sides of one to four vectors and under
// one, heights past 255 rows (the vector path's byte lanes gather over rows, so an all-zero region
// is the one that fills them), on a parent of random bytes and on an all-zero one. Each count
// equals the byte loop's, and the reset clears the region and nothing else.
TEST(CountNonZeroTest, RegionsCountTheirOwnRows)
{
	constexpr int kRows = 620, kCols = 150;
	struct Region {
		int x, y, w, h;
	};
	const Region regions[] = {
	        {3, 1, 8, 8},      {0, 0, 16, 16},       {5, 7, 32, 32},  {1, 2, 64, 64},
	        {17, 3, 100, 100}, {2, 0, 1, 600},       {9, 4, 15, 599}, {1, 1, 16, 600},
	        {0, 3, 17, 520},   {4, 2, 48, 560},      {6, 5, 63, 300}, {7, 9, 65, 280},
	        {11, 0, 129, 611}, {0, 0, kCols, kRows},
	};
	std::mt19937 rng(87);
	std::uniform_int_distribution<int> byte(0, 255);
	for (bool zero_parent : {false, true})
		for (const Region &g : regions)
			for (uint8_t simd : {1, 0}) {
				ScopedSimd scoped(simd);
				Mat parent(kRows, kCols, VEZ_8UC1);
				for (size_t i = 0; i < parent.total(); i++)
					parent.data[i] = zero_parent || byte(rng) < 90
					                         ? 0
					                         : (uint8_t)byte(rng);
				const std::vector<uint8_t> before(parent.data,
				                                  parent.data + parent.total());
				int expected = 0;
				for (int y = g.y; y < g.y + g.h; y++)
					for (int x = g.x; x < g.x + g.w; x++)
						expected += parent.at<vez::uchar>(y, x) != 0;
				Mat region(parent, vez::Rect(g.x, g.y, g.w, g.h));
				const std::string name = std::to_string(g.w) + "x" +
				                         std::to_string(g.h) +
				                         (zero_parent ? " zero" : " random") +
				                         (simd ? " vector" : " bytes");
				ASSERT_EQ(vez::CountNonZero(region), expected) << name;
				ASSERT_EQ(vez::CountNonZero_Reset(region), expected) << name;
				for (int y = 0; y < kRows; y++)
					for (int x = 0; x < kCols; x++) {
						const bool inside = y >= g.y && y < g.y + g.h &&
						                    x >= g.x && x < g.x + g.w;
						ASSERT_EQ(parent.at<vez::uchar>(y, x),
						          inside ? 0
						                 : before[(size_t)y * kCols + x])
						        << name << " at " << y << "," << x;
					}
			}
}

TEST(CountNonZeroTest, PlainFunctionEntries)
{
	uint8_t bytes[6] = {0, 4, 0, 5, 6, 0};
	VezMat header = vezMat(2, 3, VEZ_8UC1, bytes);
	EXPECT_EQ(vezCountNonZero(&header), 3);
	EXPECT_EQ(vezCountNonZero_Reset(&header), 3);
	EXPECT_EQ(vezCountNonZero(&header), 0);
	EXPECT_EQ(vezCountNonZero(nullptr), 0);
	VezMat rgb = vezMat(1, 2, VEZ_8UC3, bytes);
	auto count_on_stderr = [](VezMat *m) {
		dup2(STDERR_FILENO, STDOUT_FILENO);
		vezCountNonZero(m);
	};
	EXPECT_DEATH(count_on_stderr(&rgb), "not support,please add code in vezCountNonZero\n");
}

} // namespace
