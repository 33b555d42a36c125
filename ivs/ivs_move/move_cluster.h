// Clustering of the detector's region rectangles: the classes that vez::partition forms under
// vez::EqPredicate, found without putting every pair to the predicate. A fine flickering pattern
// makes thousands of regions a frame, and partition's n^2 tests then cost tens of milliseconds.
#pragma once

#include <algorithm>
#include <cstdint>
#include <numeric>
#include <vector>

#include "vez/partition.hpp"
#include "vez/types.hpp"

namespace ivs_move {

namespace detail {

// Union-find over indices; the class labels come from the roots, so the order of the unions
// does not matter.
class Classes {
public:
	explicit Classes(size_t n) : parent_(n) { std::iota(parent_.begin(), parent_.end(), 0); }

	size_t root(size_t k)
	{
		while (parent_[k] != k)
			k = parent_[k] = parent_[parent_[k]];
		return k;
	}

	void join(size_t a, size_t b) { parent_[std::max(a, b)] = std::min(a, b); }

	// Class numbers in the order of the classes' first members, as vez::partition numbers them.
	int label(std::vector<int> &labels)
	{
		labels.assign(parent_.size(), -1);
		int classes = 0;
		for (size_t i = 0; i < parent_.size(); i++) {
			const size_t r = root(i);
			if (labels[r] < 0)
				labels[r] = classes++;
			labels[i] = labels[r];
		}
		return classes;
	}

private:
	std::vector<size_t> parent_;
};

} // namespace detail

// Labels RECTS as vez::partition(rects, labels, vez::EqPredicate()) does, for rectangles of
// non-negative width and height. A sweep in x order puts to JOINED only the pairs not yet in one
// class whose columns and rows come within EqPredicate::kGap: a rectangle further away can never
// be joined. JOINED is EqPredicate or a wrapper of it.
template <typename Joined = vez::EqPredicate>
int cluster_labels(const std::vector<vez::Rect> &rects, std::vector<int> &labels,
                   Joined joined = {})
{
	constexpr int64_t kGap = vez::EqPredicate::kGap;
	// Every value 64-bit: rectangles near the int range must not wrap.
	struct Swept {
		int64_t x, top, height, reach; // reach: x + width + kGap
		size_t index;
		auto operator<=>(const Swept &other) const = default;
	};
	std::vector<Swept> swept;
	swept.reserve(rects.size());
	for (size_t i = 0; i < rects.size(); i++) {
		const vez::Rect &r = rects[i];
		swept.push_back({r.x, r.y, r.height, (int64_t)r.x + r.width + kGap, i});
	}
	std::sort(swept.begin(), swept.end());
	// The rectangles whose reach still meets the sweep, in the order of their columns and tops:
	// a run of equal columns is searched by its tops.
	std::vector<Swept> reaching;
	int64_t tallest = 0;
	detail::Classes classes(rects.size());
	for (size_t k = 0; k < swept.size(); k++) {
		const Swept &b = swept[k];
		if (k == 0 || b.x != swept[k - 1].x) {
			std::erase_if(reaching, [&](const Swept &a) { return a.reach < b.x; });
			tallest = 0;
			for (const Swept &a : reaching)
				tallest = std::max(tallest, a.height);
		}
		// A joined rectangle's top lies within kGap of b's rows, or its height above them.
		const int64_t lowest_top = b.top - kGap - tallest,
		              highest_top = b.top + b.height + kGap;
		for (auto a = reaching.begin(); a != reaching.end();) {
			const int64_t column = a->x;
			a = std::lower_bound(a, reaching.end(),
			                     Swept{column, lowest_top, INT64_MIN, INT64_MIN, 0});
			for (; a != reaching.end() && a->x == column && a->top <= highest_top; ++a)
				if (classes.root(a->index) != classes.root(b.index) &&
				    joined(rects[a->index], rects[b.index]))
					classes.join(classes.root(a->index), classes.root(b.index));
			a = std::partition_point(a, reaching.end(),
			                         [&](const Swept &e) { return e.x == column; });
		}
		reaching.push_back(b);
		tallest = std::max(tallest, b.height);
	}
	return classes.label(labels);
}

// RECTS rebuilt from their classes: each class becomes the union of its members, in the order of
// the classes' first members.
std::vector<vez::Rect> cluster(const std::vector<vez::Rect> &rects);

} // namespace ivs_move
