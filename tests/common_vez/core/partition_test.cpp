// vez::partition with the rectangle predicates, against connected components found by a plain
// breadth-first search over the predicate's graph.
#include <algorithm>
#include <climits>
#include <deque>
#include <random>
#include <vector>

#include <gtest/gtest.h>

#include "vez/partition.hpp"

namespace {

using vez::Rect;

// Labels of the connected components of "pred(a, b) or pred(b, a)", numbered by first element.
template <typename Predicate>
std::vector<int> componentsByFirstAppearance(const std::vector<Rect> &rects, Predicate pred)
{
	const size_t n = rects.size();
	std::vector<int> labels(n, -1);
	int next = 0;
	for (size_t start = 0; start < n; start++) {
		if (labels[start] >= 0)
			continue;
		labels[start] = next;
		std::deque<size_t> queue{start};
		while (!queue.empty()) {
			const size_t i = queue.front();
			queue.pop_front();
			for (size_t j = 0; j < n; j++) {
				if (labels[j] < 0 && j != i &&
				    (pred(rects[i], rects[j]) || pred(rects[j], rects[i]))) {
					labels[j] = next;
					queue.push_back(j);
				}
			}
		}
		next++;
	}
	return labels;
}

TEST(PartitionTest, RectanglePredicates)
{
	const struct {
		Rect a, b;
		bool eq;
		bool near;
	} cases[] = {
	        {{0, 0, 10, 10}, {0, 0, 10, 10}, true, true},
	        {{0, 0, 10, 10}, {17, 0, 10, 10}, false, true},  // gap 7
	        {{0, 0, 10, 10}, {18, 0, 10, 10}, false, false}, // gap 8
	        {{0, 0, 10, 10}, {0, 17, 10, 10}, false, true},
	        {{0, 0, 10, 10}, {3, 18, 10, 10}, false, false}, // close in x, 8 apart in y
	        {{0, 0, 10, 10}, {17, 17, 10, 10}, false, true}, // 7 apart both ways
	        {{5, 5, 2, 2}, {0, 0, 20, 20}, false, true},     // inside
	        {{0, 0, 10, 10}, {0, 0, 10, 11}, false, true},
	        // Far apart at both ends of the int range: 32-bit sums would wrap into a match.
	        {{INT_MAX - 10, 0, 10, 10}, {INT_MIN, 0, 10, 10}, false, false},
	        {{0, INT_MAX - 10, 10, 10}, {0, INT_MIN, 10, 10}, false, false},
	        {{INT_MAX - 20, 0, 10, 10}, {INT_MAX - 10, 0, 10, 10}, false, true},
	};
	for (const auto &c : cases) {
		SCOPED_TRACE(testing::Message()
		             << c.a.x << "," << c.a.y << " / " << c.b.x << "," << c.b.y);
		EXPECT_EQ(vez::EQ()(c.a, c.b), c.eq);
		EXPECT_EQ(vez::EqPredicate()(c.a, c.b), c.near);
		EXPECT_EQ(vez::EqPredicate()(c.b, c.a), c.near);
	}
}

TEST(PartitionTest, Labels)
{
	const Rect a{0, 0, 10, 10}, b{100, 100, 5, 5}, a2{12, 0, 4, 4};
	const struct {
		std::vector<Rect> rects;
		std::vector<int> labels;
		int classes;
	} near_cases[] = {
	        {{}, {}, 0},
	        {{a, b, a2}, {0, 1, 0}, 2},
	        // Transitive: the first and last are 19 apart but each is near the middle one.
	        {{{0, 0, 4, 4}, {100, 0, 4, 4}, {10, 0, 4, 4}, {20, 0, 4, 4}}, {0, 1, 0, 0}, 2},
	        {{b, a, a2, b}, {0, 1, 1, 0}, 2},
	};
	for (const auto &c : near_cases) {
		std::vector<int> labels(7, 42); // longer than needed: cut to size
		EXPECT_EQ(vez::partition(c.rects, labels, vez::EqPredicate()), c.classes);
		EXPECT_EQ(labels, c.labels);
	}
	std::vector<int> labels; // shorter than needed: extended
	EXPECT_EQ(vez::partition(std::vector<Rect>(5, a), labels, vez::EQ()), 1);
	EXPECT_EQ(labels, std::vector<int>(5, 0));
}

TEST(PartitionTest, RandomRectanglesMatchConnectedComponents)
{
	std::mt19937 rng(27);
	for (int round = 0; round < 300; round++) {
		const int n = std::uniform_int_distribution<int>(1, 80)(rng);
		const int span = std::uniform_int_distribution<int>(20, 400)(rng);
		std::uniform_int_distribution<int> pos(0, span), side(1, 12), few(0, 3);
		std::vector<Rect> rects;
		for (int i = 0; i < n; i++)
			rects.push_back(round % 2 ? Rect{pos(rng), pos(rng), side(rng), side(rng)}
			                          : Rect{few(rng), few(rng), 1 + few(rng), 1});
		std::vector<int> labels;
		if (round % 2) {
			const std::vector<int> expected =
			        componentsByFirstAppearance(rects, vez::EqPredicate());
			const int classes = vez::partition(rects, labels, vez::EqPredicate());
			EXPECT_EQ(labels, expected) << round;
			EXPECT_EQ(classes, *std::max_element(expected.begin(), expected.end()) + 1);
		} else {
			const std::vector<int> expected =
			        componentsByFirstAppearance(rects, vez::EQ());
			const int classes = vez::partition(rects, labels, vez::EQ());
			EXPECT_EQ(labels, expected) << round;
			EXPECT_EQ(classes, *std::max_element(expected.begin(), expected.end()) + 1);
		}
	}
}

} // namespace
