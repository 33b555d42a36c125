// The convex hull of 10^3 and 10^5 random integer points (within +-10^6) into a storage, against
// std::sort of pointers to the same points by (x, y): the hull's own first step, so the ratio
// shows what the four chain scans and the output add to the sort. Every timed call's result (hull
// size, first sorted point) is checked against the first call's.
#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "bench/support/baseline.h"
#include "vez/imgproc.hpp"

namespace {

namespace zb = zercam::bench;

std::vector<VezPoint> randomPoints(int n)
{
	std::mt19937 rng(107);
	std::uniform_int_distribution<int> coord(-1000000, 1000000);
	std::vector<VezPoint> points((size_t)n);
	for (VezPoint &p : points)
		p = VezPoint{coord(rng), coord(rng)};
	return points;
}

bool lessXY(const VezPoint *a, const VezPoint *b)
{
	return a->x < b->x || (a->x == b->x && a->y < b->y);
}

void sortPointers(benchmark::State &state, int n)
{
	const std::vector<VezPoint> points = randomPoints(n);
	std::vector<const VezPoint *> pointers((size_t)n);
	const VezPoint want = *std::min_element(points.begin(), points.end(),
	                                        [](auto &a, auto &b) { return lessXY(&a, &b); });
	for (auto _ : state) {
		for (int i = 0; i < n; i++)
			pointers[(size_t)i] = &points[(size_t)i];
		std::sort(pointers.begin(), pointers.end(),
		          [](const VezPoint *a, const VezPoint *b) { return lessXY(a, b); });
		if (!zb::require(state, pointers[0]->x == want.x && pointers[0]->y == want.y,
		                 "sorted"))
			break;
	}
	state.SetItemsProcessed(state.iterations() * n);
}

void convexHull(benchmark::State &state, int n)
{
	const std::vector<VezPoint> points = randomPoints(n);
	VezMemStorage *storage = vezCreateMemStorage(0);
	VezSeq *input =
	        vezCreateSeq(VEZ_32SC2, (int)sizeof(VezSeq), (int)sizeof(VezPoint), storage);
	for (const VezPoint &p : points)
		vezSeqPush(input, &p);
	VezMemStoragePos start;
	vezSaveMemStoragePos(storage, &start);
	const int want = vezConvexHull2(input, storage, 1, 1)->total;
	for (auto _ : state) {
		vezRestoreMemStoragePos(storage, &start);
		const VezSeq *hull = vezConvexHull2(input, storage, 1, 1);
		if (!zb::require(state, hull->total == want && want >= 3, "hull size"))
			break;
	}
	state.counters["hull"] = want;
	state.SetItemsProcessed(state.iterations() * n);
	vezReleaseMemStorage(&storage);
}

const bool registered = [] {
	for (int n : {1000, 100000}) {
		const std::string sortName = "BM_sort_point_pointers/" + std::to_string(n);
		benchmark::RegisterBenchmark(
		        sortName.c_str(), [n](benchmark::State &state) { sortPointers(state, n); });
		benchmark::RegisterBenchmark(("BM_convex_hull/" + std::to_string(n)).c_str(),
		                             [n, sortName](benchmark::State &state) {
			                             zb::compare_to(state, sortName);
			                             convexHull(state, n);
		                             });
	}
	return true;
}();

} // namespace
