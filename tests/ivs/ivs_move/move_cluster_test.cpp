// The detector's clustering against vez::partition, the form the camera's detector uses: the same
// labels on every set, with far fewer predicate calls.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <random>
#include <tuple>
#include <vector>

#include "ivs/ivs_move/move_cluster.h"
#include "vez/partition.hpp"

namespace {

using vez::Rect;

constexpr int kGap = (int)vez::EqPredicate::kGap;

// N boxes of W x H (each side up to the given size when VARIED) at random in the field.
std::vector<Rect> random_boxes(uint32_t seed, int n, int field_w, int field_h, int w, int h,
                               bool varied = false)
{
	std::mt19937 rng(seed);
	std::vector<Rect> r;
	for (int i = 0; i < n; i++) {
		const int bw = varied ? (int)(rng() % (uint32_t)w) : w;
		const int bh = varied ? (int)(rng() % (uint32_t)h) : h;
		r.emplace_back((int)(rng() % (uint32_t)(field_w - bw + 1)),
		               (int)(rng() % (uint32_t)(field_h - bh + 1)), bw, bh);
	}
	return r;
}

// A row of boxes SPACING apart (the gap between one's right edge and the next's left edge).
std::vector<Rect> row_of(int n, int spacing, int x0 = 0)
{
	std::vector<Rect> r;
	for (int i = 0; i < n; i++)
		r.emplace_back(x0 + i * (10 + spacing), 5, 10, 10);
	return r;
}

// RECTS by top, then column, the order in which the detector's contour scan gives its regions.
std::vector<Rect> in_raster_order(std::vector<Rect> rects)
{
	std::sort(rects.begin(), rects.end(), [](const Rect &a, const Rect &b) {
		return std::tie(a.y, a.x) < std::tie(b.y, b.x);
	});
	return rects;
}

std::vector<Rect> near_int_range()
{
	std::vector<Rect> r = random_boxes(5, 300, 4000, 4000, 40, 40, true);
	for (Rect &b : r) {
		b.x += INT_MAX - 4000;
		b.y = b.y % 2 ? b.y + INT_MAX - 4000 : b.y + INT_MIN;
	}
	r.emplace_back(INT_MIN, INT_MIN, INT_MAX, INT_MAX);
	r.emplace_back(0, 0, INT_MAX, INT_MAX);
	return r;
}

std::vector<Rect> nested_and_equal()
{
	std::vector<Rect> r;
	for (int i = 0; i < 40; i++) {
		r.emplace_back(300 + i, 300 + i, 200 - 2 * i, 200 - 2 * i); // nested
		r.emplace_back(1000, 40, 30, 30);                           // equal
		r.emplace_back(2000 + 37 * i, 2000, 0, 0);                  // empty, spaced
	}
	r.emplace_back(-50, -50, 5000, 5000); // around all of them
	return r;
}

TEST(MoveCluster, LabelsEqualPartitionsOnEverySet)
{
	const struct {
		const char *name;
		std::vector<Rect> rects;
	} cases[] = {
	        {"none", {}},
	        {"one", {Rect(3, 4, 5, 6)}},
	        {"400 6x6 in 640x360", random_boxes(1, 400, 640, 360, 6, 6)},
	        {"1600 6x6 in 640x360", random_boxes(2, 1600, 640, 360, 6, 6)},
	        {"4000 up to 30x30 in 640x360", random_boxes(3, 4000, 640, 360, 30, 30, true)},
	        {"2000 up to 300x8 in 640x360", random_boxes(4, 2000, 640, 360, 300, 8, true)},
	        {"1600 6x6 in raster order",
	         in_raster_order(random_boxes(7, 1600, 640, 360, 6, 6))},
	        {"4000 up to 30x30 in raster order",
	         in_raster_order(random_boxes(8, 4000, 640, 360, 30, 30, true))},
	        {"2000 up to 300x8 in raster order",
	         in_raster_order(random_boxes(10, 2000, 640, 360, 300, 8, true))},
	        {"4000 up to 8x300 in 4000x4000", random_boxes(6, 4000, 4000, 4000, 8, 300, true)},
	        {"near the int range", near_int_range()},
	        {"nested, equal and empty", nested_and_equal()},
	        {"exactly kGap apart: one class", row_of(20, kGap)},
	        {"kGap + 1 apart: each alone", row_of(20, kGap + 1)},
	        {"kGap + 1 apart, near the end of the range", row_of(20, kGap + 1, INT_MAX - 400)},
	};
	for (const auto &c : cases) {
		std::vector<int> want, got;
		const int want_classes = vez::partition(c.rects, want, vez::EqPredicate());
		EXPECT_EQ(ivs_move::Clustering().label(c.rects, got), want_classes) << c.name;
		EXPECT_EQ(got, want) << c.name;
	}
}

// Random 6x6 boxes in a 640x360 frame, the regions of a busy frame: partition asks the predicate
// n - 1 times per box; the sweep only about the boxes within reach.
TEST(MoveCluster, AsksThePredicateOnlyAboutBoxesWithinReach)
{
	const std::vector<Rect> boxes = random_boxes(9, 1600, 640, 360, 6, 6);
	int64_t calls = 0;
	std::vector<int> labels;
	ivs_move::Clustering().label(boxes, labels, [&](const Rect &a, const Rect &b) {
		calls++;
		return vez::EqPredicate()(a, b);
	});
	EXPECT_LE(calls, 50 * (int64_t)boxes.size());
}

// Each class becomes the union of its members, in the order of the classes' first members.
TEST(MoveCluster, ClassesBecomeTheirMembersUnion)
{
	const std::vector<Rect> rects = {Rect(100, 100, 10, 10), Rect(0, 0, 10, 10),
	                                 Rect(115, 95, 10, 30), Rect(17, 17, 4, 4),
	                                 Rect(300, 0, 1, 1)};
	const std::vector<Rect> want = {Rect(100, 95, 25, 30), Rect(0, 0, 21, 21),
	                                Rect(300, 0, 1, 1)};
	std::vector<Rect> united;
	ivs_move::Clustering().unite(rects, united);
	EXPECT_EQ(united, want);
}

} // namespace
