// Minimum-area rectangle: the worked examples through every input form, integer and float points
// alike, the fallbacks for hulls the calipers cannot turn round, no points, and refused input.
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "vez/imgproc.hpp"

namespace {

struct MinAreaRectStorage {
	MinAreaRectStorage() : s(vezCreateMemStorage(0)) {}
	~MinAreaRectStorage() { vezReleaseMemStorage(&s); }
	VezMemStorage *s;
};

void expectNear(double got, double want, const char *what)
{
	EXPECT_NEAR(got, want, 1e-5 * std::max(1.0, std::fabs(want))) << what;
}

void expectBox(const VezBox2D &box, const VezBox2D &want)
{
	expectNear(box.center.x, want.center.x, "center x");
	expectNear(box.center.y, want.center.y, "center y");
	expectNear(box.size.width, want.size.width, "width");
	expectNear(box.size.height, want.size.height, "height");
	expectNear(box.angle, want.angle, "angle");
}

// The box of points given as a vector, a sequence, and the float copies of both.
void expectEveryForm(const std::vector<vez::Point> &points, const VezBox2D &want)
{
	expectBox(vez::minAreaRect(points), want);
	std::vector<vez::Point2f> floats;
	for (const vez::Point &p : points)
		floats.emplace_back((float)p.x, (float)p.y);
	expectBox(vez::minAreaRect(floats), want);
	MinAreaRectStorage storage;
	VezSeq *ints = vezCreateSeq(VEZ_32SC2, (int)sizeof(VezSeq), 8, storage.s);
	VezSeq *reals = vezCreateSeq(VEZ_32FC2, (int)sizeof(VezContour), 8, storage.s);
	for (size_t i = 0; i < points.size(); i++) {
		vezSeqPush(ints, &points[i]);
		vezSeqPush(reals, &floats[i]);
	}
	expectBox(vezMinAreaRect2(ints, nullptr), want);
	expectBox(vezMinAreaRect2(reals, storage.s), want);
}

TEST(MinAreaRectTest, WorkedExamples)
{
	const float side = 7.0710678f;
	// clang-format off
	const struct {
		std::vector<vez::Point> points;
		VezBox2D box;
	} cases[] = {
	        {{{0, 0}, {10, 0}, {10, 5}, {0, 5}},                          {{5, 2.5f}, {5, 10}, -90}},
	        {{{0, 5}, {5, 0}, {10, 5}, {5, 10}},                          {{5, 5}, {side, side}, -45}},
	        {{{0, 0}, {3, 4}},                                            {{1.5f, 2}, {5, 0}, 53.130102f}},
	        {{{-4, 9}},                                                   {{-4, 9}, {0, 0}, 0}},
	        {{{6, 6}, {6, 6}, {6, 6}, {6, 6}},                            {{6, 6}, {0, 0}, 0}},
	        // Interior points, duplicates and collinear edge points change nothing.
	        {{{0, 0}, {10, 0}, {5, 0}, {10, 5}, {10, 5}, {3, 2}, {0, 5}}, {{5, 2.5f}, {5, 10}, -90}},
	        // All on one line: the segment.
	        {{{0, 0}, {1, 1}, {2, 2}, {3, 3}},                            {{1.5f, 1.5f}, {4.2426405f, 0}, 45}},
	        // Near-equal cosines of two calipers: shapely's box of least area (39559541556.7),
	        // where a walk in single precision picks the wrong caliper and leaves a point out.
	        {{{99900, 14381}, {97461, 98079}, {70801, 99823}, {-88465, 99853},
	          {-98246, 91229}, {-97554, -3507}, {-96907, -46886}, {-95499, -93123},
	          {-83097, -99101}, {-56242, -99783}, {76790, -99812}, {90265, -85568},
	          {94211, -71445}, {95090, -67103}, {96614, -56678}, {98932, -22006}},
	         {{817.05706f, 19.246520f}, {198160.47f, 199633.87f}, -0.010792469f}},
	};
	// clang-format on
	for (const auto &c : cases)
		expectEveryForm(c.points, c.box);
}

// How far the box misses the farthest point outside it, as a share of the points' extent (0 when
// every point is inside); NaN when its area exceeds the up-right box's, which always encloses.
template <typename P>
double shareOutside(const std::vector<P> &points)
{
	double xmin = points[0].x, xmax = xmin, ymin = points[0].y, ymax = ymin;
	for (const P &p : points) {
		xmin = std::min(xmin, (double)p.x);
		xmax = std::max(xmax, (double)p.x);
		ymin = std::min(ymin, (double)p.y);
		ymax = std::max(ymax, (double)p.y);
	}
	const VezBox2D box = vez::minAreaRect(points);
	if ((double)box.size.width * box.size.height > (xmax - xmin) * (ymax - ymin) * (1 + 1e-6))
		return std::numeric_limits<double>::quiet_NaN();
	const double angle = box.angle * 3.141592653589793 / 180;
	const double ux = std::cos(angle), uy = std::sin(angle);
	double outside = 0;
	for (const P &p : points) {
		const double dx = p.x - box.center.x, dy = p.y - box.center.y;
		outside = std::max({outside, std::fabs(dx * ux + dy * uy) - box.size.width / 2,
		                    std::fabs(-dx * uy + dy * ux) - box.size.height / 2});
	}
	return outside / std::max(xmax - xmin, ymax - ymin);
}

// Random sets of 3 to 3000 points, integer and fractional, in squares of half side 10^3 to 10^6:
// near-equal cosines of the calipers are where a box comes out narrower than the points. Most sets
// are small and a few large, so the sum of points (about 3.4 million) stays bounded.
TEST(MinAreaRectTest, BoxHoldsThePoints)
{
	std::mt19937 rng(108);
	std::uniform_real_distribution<double> unit(0, 1);
	int failed = 0;
	std::string worst = "none";
	double worstShare = 0;
	for (int set = 0; set < 10000; set++) {
		const int n = 3 + (int)(2997 * std::pow(unit(rng), 8));
		const double range = std::pow(10, 3 + 3 * unit(rng));
		double share;
		if (set % 2 == 0) {
			std::uniform_int_distribution<int> coordinate(-(int)range, (int)range);
			std::vector<vez::Point> points((size_t)n);
			for (vez::Point &p : points)
				p = vez::Point(coordinate(rng), coordinate(rng));
			share = shareOutside(points);
		} else {
			std::uniform_real_distribution<double> coordinate(-range, range);
			std::vector<vez::Point2f> points((size_t)n);
			for (vez::Point2f &p : points)
				p = vez::Point2f((float)coordinate(rng), (float)coordinate(rng));
			share = shareOutside(points);
		}
		if (!(share <= 1e-5)) {
			failed++;
			if (!(share <= worstShare)) {
				worstShare = share;
				worst = "set " + std::to_string(set) + " (" + std::to_string(n) +
				        " points, range " + std::to_string(range) + ") misses by " +
				        std::to_string(share) + " of its extent";
			}
		}
	}
	EXPECT_EQ(failed, 0) << "worst: " << worst;
}

// Integer hulls beyond 2^24 that become collinear as floats, and points that are not numbers:
// the segment between the extreme points instead of a failed assertion.
TEST(MinAreaRectTest, HullsTheCalipersCannotTurnRound)
{
	expectBox(vez::minAreaRect(std::vector<vez::Point>{{0, 0}, {16777217, 1}, {33554433, 2}}),
	          {{16777216, 1},
	           {33554432, 0},
	           (float)(std::atan2(2.0, 33554432.0) * 180 / 3.141592653589793)});
	// Equal x after the conversion: bottom to top.
	expectBox(vez::minAreaRect(
	                  std::vector<vez::Point>{{16777216, 0}, {16777217, 5}, {16777216, 10}}),
	          {{16777216, 5}, {10, 0}, 90});
	const float nan = std::numeric_limits<float>::quiet_NaN();
	const float inf = std::numeric_limits<float>::infinity();
	const std::vector<vez::Point2f> odd[] = {
	        {{0, 0}, {nan, 1}, {2, 3}},
	        {{nan, nan}, {nan, nan}, {nan, nan}, {1, 1}},
	        {{0, 0}, {inf, 0}, {0, inf}, {-inf, -inf}},
	        {{-3e38f, -3e38f}, {3e38f, -3e38f}, {3e38f, 3e38f}, {-3e38f, 3e38f}, {0, 0}},
	};
	for (const auto &points : odd)
		vez::minAreaRect(points); // defined, and no sanitizer report
}

TEST(MinAreaRectTest, NoPointsGiveTheZeroBox)
{
	const VezBox2D zero{};
	expectBox(vez::minAreaRect(std::vector<vez::Point>{}), zero);
	MinAreaRectStorage storage;
	VezSeq *empty = vezCreateSeq(VEZ_32FC2, (int)sizeof(VezSeq), 8, storage.s);
	expectBox(vezMinAreaRect2(empty, nullptr), zero);
}

TEST(MinAreaRectDeathTest, RefusedInput)
{
	const auto run = [](int flags, int elemSize) {
		dup2(STDERR_FILENO, STDOUT_FILENO);
		MinAreaRectStorage storage;
		VezSeq *seq = vezCreateSeq(flags, (int)sizeof(VezSeq), elemSize, storage.s);
		vezMinAreaRect2(seq, nullptr);
	};
	EXPECT_EXIT(run(VEZ_32SC1, 4), testing::ExitedWithCode(255),
	            "^Input sequence must consist of 2d points or pointers to 2d points$");
	// A curve of pointers passes this check and is then refused by the hull.
	EXPECT_EXIT(run(VEZ_SEQ_KIND_CURVE | VEZ_SEQ_ELTYPE_PPOINT, (int)sizeof(void *)),
	            testing::ExitedWithCode(255), "^Unsupported sequence type\n");
}

} // namespace
