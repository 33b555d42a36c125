// Smallest and largest elements and their first positions: every depth against a scan, runs
// around the vector byte count with the switch set and clear, NaN, extremes at the type limits,
// regions, masks, the index forms and the preconditions.
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <limits>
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
using vez::Point;

// Checks the search for the smallest and largest element by comparing it with a plain row-major
// scan that skips NaN and masked-out pixels. Both sides return their values and positions in the
// same struct, so one helper compares them, and a default-built struct is the expected answer when
// nothing can be found. Small fixed arrays then pin down what random data may miss: ties, index
// order, NaN at the ends, values at the type limits and several channels. The death test matches
// the assertion text of the preconditions.
const vez::_OutputArray &statMinmaxNoMask()
{
	return vez::emptyOutputArray();
}

// The defaults are the result for a source without a usable element: both values 0 and both
// positions (-1, -1).
struct Found {
	double minVal = 0, maxVal = 0;
	Point minLoc{-1, -1}, maxLoc{-1, -1};
};

// The first smallest and first largest of the masked single-channel elements in row-major order.
Found scan(const Mat &m, const Mat *mask)
{
	Found f;
	bool any = false;
	for (int y = 0; y < m.rows; y++)
		for (int x = 0; x < m.cols; x++) {
			// Mask bytes are read per pixel; that equals per element here because the scan handles
			// one channel.
			if (mask && !mask->ptr(y)[x])
				continue;
			const double v = valueAt<double>(m, y, x);
			// NaN must be dropped before any is set. Taken as the first value it would stay for
			// good, since comparisons with NaN are false.
			if (std::isnan(v))
				continue;
			// The strict comparison keeps the earliest of equal values, and !any lets the first
			// usable element in whatever its value.
			if (!any || v < f.minVal) {
				f.minVal = v;
				f.minLoc = Point(x, y);
			}
			if (!any || v > f.maxVal) {
				f.maxVal = v;
				f.maxLoc = Point(x, y);
			}
			any = true;
		}
	return f;
}

// Asks for all four outputs in one call, so values and positions come from the same search.
Found found(const Mat &m, vez::InputArray mask)
{
	Found f;
	vez::minMaxLoc(m, &f.minVal, &f.maxVal, &f.minLoc, &f.maxLoc, mask);
	return f;
}

void expectFound(const Found &got, const Found &expected, const std::string &what)
{
	EXPECT_EQ(got.minVal, expected.minVal) << what;
	EXPECT_EQ(got.maxVal, expected.maxVal) << what;
	EXPECT_EQ(got.minLoc, expected.minLoc) << what;
	EXPECT_EQ(got.maxLoc, expected.maxLoc) << what;
}

// Few distinct values, so extremes repeat and the first occurrence decides.
TEST(MinMaxTest, EveryDepthRegionAndMaskAgainstAScan)
{
	std::mt19937 rng(204);
	for (int depth = VEZ_8U; depth <= VEZ_64F; depth++)
		for (int width : {1, 15, 16, 17, 63, 64, 65, 200})
			for (uint8_t simd : {1, 0}) {
				ScopedSimd scoped(simd);
				Mat region = randomRegion(3, width, VEZ_MAKETYPE(depth, 1), rng);
				// About three quarters of the elements are overwritten with 0 to 4; the rest keep
				// what randomRegion put there.
				for (int y = 0; y < 3; y++)
					for (int x = 0; x < width; x++)
						if (rng() % 4)
							withDepth(depth, [&](auto zero) {
								((decltype(zero) *)region.ptr(
								        y))[x] =
								        (decltype(zero))(rng() % 5);
							});
				const Mat mask = randomMask(3, width, rng);
				const std::string what = "depth " + std::to_string(depth) +
				                         " width " + std::to_string(width) +
				                         " simd " + std::to_string(simd);
				expectFound(found(region, statMinmaxNoMask()),
				            scan(region, nullptr), what);
				expectFound(found(region, mask), scan(region, &mask),
				            what + " masked");
				// A header over the middle row alone, so the search also runs on a single row.
				// Positions then count from that row, with y equal to 0.
				const Mat row(1, width, region.type(), region.ptr(1));
				expectFound(found(row, statMinmaxNoMask()), scan(row, nullptr),
				            what + " row");
			}
}

TEST(MinMaxTest, FirstOccurrenceAndIndices)
{
	// In 2 x 3 order, 255 sits at elements 1 and 3 and 3 sits at elements 2 and 4. The earlier
	// ones are x 1 and x 2 of row 0.
	uint8_t twice[6] = {7, 255, 3, 255, 3, 9};
	const Found f = found(Mat(2, 3, VEZ_8UC1, twice), statMinmaxNoMask());
	EXPECT_EQ(f.maxLoc, Point(1, 0));
	EXPECT_EQ(f.minLoc, Point(2, 0));
	const int16_t values[6] = {5, 4, 3, 2, 8, -1};
	const Mat m(2, 3, VEZ_16SC1, (void *)values);
	int minIdx[2], maxIdx[2];
	double lo, hi;
	// Indices are given as row, then column, the reverse of Point's x, y. The -1 is element 5, so
	// its index is {1, 2}, while minMaxLoc below reports Point(2, 1).
	vez::minMaxIdx(m, &lo, &hi, minIdx, maxIdx, statMinmaxNoMask());
	EXPECT_EQ(lo, -1);
	EXPECT_EQ(hi, 8);
	EXPECT_EQ(minIdx[0], 1);
	EXPECT_EQ(minIdx[1], 2);
	EXPECT_EQ(maxIdx[0], 1);
	EXPECT_EQ(maxIdx[1], 1);
	Point minLoc;
	// Outputs that are not wanted may be null, each independently of the others.
	vez::minMaxLoc(m, nullptr, nullptr, &minLoc, nullptr, statMinmaxNoMask());
	EXPECT_EQ(minLoc, Point(2, 1));
	// A region's indices are its own.
	const Mat region(m, vez::Rect(0, 0, 2, 2));
	// The region holds 5, 4 and 2, 8. Its minimum 2 is element 3 of the parent but row 1, column 0
	// of the region.
	vez::minMaxIdx(region, &lo, &hi, minIdx, maxIdx, statMinmaxNoMask());
	EXPECT_EQ(lo, 2);
	EXPECT_EQ(minIdx[0], 1);
	EXPECT_EQ(minIdx[1], 0);
	// Three dimensions: the last index runs fastest.
	const int sizes[3] = {2, 3, 4};
	Mat cube;
	cube.create(3, sizes, VEZ_32SC1);
	// With sizes 2, 3, 4, element 17 is 1 * 12 + 1 * 4 + 1, hence {1, 1, 1}, and element 6 is 0 *
	// 12 + 1 * 4 + 2, hence {0, 1, 2}.
	for (int i = 0; i < 24; i++)
		((int *)cube.data)[i] = i == 17 ? 100 : i == 6 ? -100 : 0;
	int cubeMin[3], cubeMax[3];
	vez::minMaxIdx(cube, nullptr, nullptr, cubeMin, cubeMax, statMinmaxNoMask());
	EXPECT_EQ(std::vector<int>(cubeMin, cubeMin + 3), (std::vector<int>{0, 1, 2}));
	EXPECT_EQ(std::vector<int>(cubeMax, cubeMax + 3), (std::vector<int>{1, 1, 1}));
}

// NaN is never taken, also in the first position; all-NaN, all-masked-out and empty sources give
// 0.0 and -1; sources at the type limits report them.
TEST(MinMaxTest, NaNAndTypeLimits)
{
	const float nan = std::numeric_limits<float>::quiet_NaN();
	const float inf = std::numeric_limits<float>::infinity();
	// NaN at both ends covers a search that starts on one and a search that finishes on one.
	const float floats[4] = {nan, 2.5f, -1, nan};
	Found f = found(Mat(1, 4, VEZ_32FC1, (void *)floats), statMinmaxNoMask());
	EXPECT_EQ(f.minVal, -1);
	EXPECT_EQ(f.maxVal, 2.5);
	EXPECT_EQ(f.minLoc, Point(2, 0));
	EXPECT_EQ(f.maxLoc, Point(1, 0));
	const float nans[3] = {nan, nan, nan};
	expectFound(found(Mat(1, 3, VEZ_32FC1, (void *)nans), statMinmaxNoMask()), Found(),
	            "all NaN");
	Mat zeroMask(1, 4, VEZ_8UC1);
	zeroMask = vez::Scalar(0);
	expectFound(found(Mat(1, 4, VEZ_32FC1, (void *)floats), zeroMask), Found(), "masked out");
	// Starting from 1 shows that an empty source really writes 0 to both outputs.
	double lo = 1, hi = 1;
	vez::minMaxIdx(Mat(), &lo, &hi, nullptr, nullptr, statMinmaxNoMask());
	EXPECT_EQ(lo, 0);
	EXPECT_EQ(hi, 0);

	// A search that starts from the type's limit and replaces it on a strict comparison alone
	// would never update on these arrays and would report nothing found. The expected position is
	// therefore (0, 0), not (-1, -1).
	const int32_t intMax[3] = {INT32_MAX, INT32_MAX, INT32_MAX};
	const int32_t intMin[3] = {INT32_MIN, INT32_MIN, INT32_MIN};
	// Infinity lies beyond FLT_MAX, so FLT_MAX is no valid starting bound for float data either.
	const float floatMax[2] = {FLT_MAX, FLT_MAX}, infs[2] = {inf, inf};
	const float negInfs[2] = {-inf, -inf};
	const double doubleMax[2] = {DBL_MAX, DBL_MAX};
	struct Case {
		Mat m;
		double value;
	} cases[] = {{Mat(1, 3, VEZ_32SC1, (void *)intMax), INT32_MAX},
	             {Mat(1, 3, VEZ_32SC1, (void *)intMin), INT32_MIN},
	             {Mat(1, 2, VEZ_32FC1, (void *)floatMax), FLT_MAX},
	             {Mat(1, 2, VEZ_32FC1, (void *)infs), inf},
	             {Mat(1, 2, VEZ_32FC1, (void *)negInfs), -inf},
	             {Mat(1, 2, VEZ_64FC1, (void *)doubleMax), DBL_MAX}};
	for (const Case &c : cases) {
		Found expected;
		expected.minVal = expected.maxVal = c.value;
		expected.minLoc = expected.maxLoc = Point(0, 0);
		expectFound(found(c.m, statMinmaxNoMask()), expected, std::to_string(c.value));
	}
}

// All channels together without a mask or indices.
TEST(MinMaxTest, MultiChannelValuesWithoutIndices)
{
	// The minimum 5 is the middle channel of the second pixel and the maximum 60 its last, so the
	// values must come from the channels taken together.
	const uint8_t rgb[6] = {10, 20, 30, 40, 5, 60};
	double lo, hi;
	vez::minMaxIdx(Mat(1, 2, VEZ_8UC3, (void *)rgb), &lo, &hi, nullptr, nullptr,
	               statMinmaxNoMask());
	EXPECT_EQ(lo, 5);
	EXPECT_EQ(hi, 60);
}

TEST(MinMaxDeathTest, Preconditions)
{
	// Each matrix breaks one rule: several channels, a depth without a kernel, or a mask used with
	// the wrong source.
	const Mat rgb(2, 2, VEZ_8UC3), user(2, 2, VEZ_MAKETYPE(7, 1)), gray(2, 2, VEZ_8UC1);
	int idx[2];
	// Asking for one index is enough to be refused with three channels, because a position would
	// not say which channel it means.
	EXPECT_DEATH(
	        vez::minMaxIdx(rgb, nullptr, nullptr, idx, nullptr, statMinmaxNoMask()),
	        "void vez::minMaxIdx\\(vez::InputArray, double\\*, double\\*, int\\*, int\\*, "
	        "vez::InputArray\\): Assertion `\\(cn == 1 && \\(mask.empty\\(\\) \\|\\| "
	        "mask.type\\(\\) == 0\\)\\) \\|\\| \\(cn >= 1 && mask.empty\\(\\) && !minIdx && "
	        "!maxIdx\\)' failed");
	EXPECT_DEATH(vez::minMaxIdx(rgb, nullptr, nullptr, nullptr, nullptr, gray),
	             "Assertion `\\(cn == 1");
	// The source is valid here; the mask is refused because its type is not 8-bit single-channel.
	EXPECT_DEATH(vez::minMaxIdx(gray, nullptr, nullptr, nullptr, nullptr, Mat(2, 2, VEZ_16UC1)),
	             "Assertion `\\(cn == 1");
	// One channel and no mask pass the first assertion, so this reaches the kernel lookup.
	EXPECT_DEATH(vez::minMaxIdx(user, nullptr, nullptr, nullptr, nullptr, statMinmaxNoMask()),
	             "Assertion `func != 0' failed");
	const int sizes[3] = {2, 2, 2};
	Mat cube;
	cube.create(3, sizes, VEZ_8UC1);
	// A Point has two coordinates, so a third dimension could not be reported; minMaxIdx takes
	// such arrays.
	EXPECT_DEATH(vez::minMaxLoc(cube, nullptr, nullptr, nullptr, nullptr, statMinmaxNoMask()),
	             "void vez::minMaxLoc\\(vez::InputArray, double\\*, double\\*, vez::Point\\*, "
	             "vez::Point\\*, vez::InputArray\\): Assertion `img.dims <= 2' failed");
}

} // namespace
