// Sequence pushes and rectangle partition, the two per-frame costs of the contour finder and the
// motion detector's clustering. Pushes: 10000 eight-byte points into a fresh sequence in a fresh
// storage (one by one and through the inline writer), against std::vector::push_back into a fresh
// vector; both sides allocate as they grow and free at the end. Partition: 8, 64 and 500 motion
// rectangles with EqPredicate, against evaluating the predicate over the same ordered pairs, the
// floor of its quadratic pass. Every timed call's result is checked.
#include <cstdint>
#include <cstring>
#include <deque>
#include <random>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "bench/support/baseline.h"

#include "vez/datastructs_c.h"
#include "vez/partition.hpp"

namespace {

namespace zb = zercam::bench;

struct Point {
	int32_t x, y;
};

constexpr int kPoints = 10000;

Point pointOf(int i)
{
	return Point{i, i ^ 0x55};
}

bool lastIs(const Point &p, int i)
{
	return p.x == pointOf(i).x && p.y == pointOf(i).y;
}

void BM_VectorPushBack(benchmark::State &state)
{
	for (auto _ : state) {
		std::vector<Point> points;
		for (int i = 0; i < kPoints; i++)
			points.push_back(pointOf(i));
		benchmark::DoNotOptimize(points.data());
		if (!zb::require(state,
		                 points.size() == kPoints && lastIs(points.back(), kPoints - 1),
		                 "vector contents"))
			break;
	}
	state.SetItemsProcessed(state.iterations() * kPoints);
}

bool seqHoldsAll(const VezSeq *seq)
{
	Point last;
	std::memcpy(&last, vezGetSeqElem(seq, -1), sizeof last);
	return seq->total == kPoints && lastIs(last, kPoints - 1);
}

void BM_SeqPush(benchmark::State &state)
{
	zb::compare_to(state, "BM_VectorPushBack");
	for (auto _ : state) {
		VezMemStorage *storage = vezCreateMemStorage(0);
		VezSeq *seq = vezCreateSeq(0, (int)sizeof(VezSeq), (int)sizeof(Point), storage);
		for (int i = 0; i < kPoints; i++) {
			const Point p = pointOf(i);
			vezSeqPush(seq, &p);
		}
		const bool ok = seqHoldsAll(seq);
		vezReleaseMemStorage(&storage);
		if (!zb::require(state, ok, "sequence contents"))
			break;
	}
	state.SetItemsProcessed(state.iterations() * kPoints);
}

void BM_SeqWriter(benchmark::State &state)
{
	zb::compare_to(state, "BM_VectorPushBack");
	for (auto _ : state) {
		VezMemStorage *storage = vezCreateMemStorage(0);
		VezSeqWriter writer;
		vezStartWriteSeq(0, (int)sizeof(VezSeq), (int)sizeof(Point), storage, &writer);
		for (int i = 0; i < kPoints; i++) {
			const Point p = pointOf(i);
			if (writer.ptr >= writer.block_max)
				vezCreateSeqBlock(&writer);
			std::memcpy(writer.ptr, &p, sizeof p);
			writer.ptr += sizeof p;
		}
		const bool ok = seqHoldsAll(vezEndWriteSeq(&writer));
		vezReleaseMemStorage(&storage);
		if (!zb::require(state, ok, "sequence contents"))
			break;
	}
	state.SetItemsProcessed(state.iterations() * kPoints);
}

// Rectangles of a 640x360 frame, sized like motion regions, dense enough to form clusters.
std::vector<vez::Rect> motionRects(int n)
{
	std::mt19937 rng((unsigned)n);
	std::uniform_int_distribution<int> x(0, 600), y(0, 330), side(4, 40);
	std::vector<vez::Rect> rects;
	for (int i = 0; i < n; i++)
		rects.push_back(vez::Rect{x(rng), y(rng), side(rng), side(rng)});
	return rects;
}

// Classes of the predicate's graph by breadth-first search: what every timed call must return.
int componentCount(const std::vector<vez::Rect> &rects)
{
	const size_t n = rects.size();
	std::vector<bool> seen(n);
	int classes = 0;
	for (size_t s = 0; s < n; s++) {
		if (seen[s])
			continue;
		classes++;
		seen[s] = true;
		std::deque<size_t> queue{s};
		while (!queue.empty()) {
			const size_t i = queue.front();
			queue.pop_front();
			for (size_t j = 0; j < n; j++)
				if (!seen[j] && vez::EqPredicate()(rects[i], rects[j])) {
					seen[j] = true;
					queue.push_back(j);
				}
		}
	}
	return classes;
}

void BM_PredicatePairs(benchmark::State &state)
{
	const std::vector<vez::Rect> rects = motionRects((int)state.range(0));
	const size_t n = rects.size();
	size_t expected = 0;
	for (size_t i = 0; i < n; i++)
		for (size_t j = 0; j < n; j++)
			expected += i != j && vez::EqPredicate()(rects[i], rects[j]);
	for (auto _ : state) {
		size_t joined = 0;
		for (size_t i = 0; i < n; i++)
			for (size_t j = 0; j < n; j++)
				joined += i != j && vez::EqPredicate()(rects[i], rects[j]);
		benchmark::DoNotOptimize(joined);
		if (!zb::require(state, joined == expected, "pair count"))
			break;
	}
}

void BM_Partition(benchmark::State &state)
{
	zb::compare_to(state, "BM_PredicatePairs/" + std::to_string(state.range(0)));
	const std::vector<vez::Rect> rects = motionRects((int)state.range(0));
	const int expected = componentCount(rects);
	std::vector<int> labels;
	for (auto _ : state) {
		const int classes = vez::partition(rects, labels, vez::EqPredicate());
		if (!zb::require(state, classes == expected && labels[0] == 0, "class count"))
			break;
	}
}

BENCHMARK(BM_VectorPushBack);
BENCHMARK(BM_SeqPush);
BENCHMARK(BM_SeqWriter);
BENCHMARK(BM_PredicatePairs)->Arg(8)->Arg(64)->Arg(500);
BENCHMARK(BM_Partition)->Arg(8)->Arg(64)->Arg(500);

} // namespace
