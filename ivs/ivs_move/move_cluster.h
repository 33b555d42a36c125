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
// non-negative width and height. A sweep in x order puts to JOINED only the pairs whose x extents
// come within EqPredicate::kGap and that are not yet in one class: two rectangles further apart
// in x can never be joined, whatever their rows. JOINED is EqPredicate or a wrapper of it.
template <typename Joined = vez::EqPredicate>
int cluster_labels(const std::vector<vez::Rect> &rects, std::vector<int> &labels,
                   Joined joined = {})
{
	std::vector<size_t> order(rects.size());
	std::iota(order.begin(), order.end(), 0);
	std::sort(order.begin(), order.end(),
	          [&](size_t a, size_t b) { return rects[a].x < rects[b].x; });
	// The rectangles whose reach, x + width + kGap in 64 bits, still meets the sweep.
	struct Reaching {
		size_t index;
		int64_t reach;
	};
	std::vector<Reaching> reaching;
	detail::Classes classes(rects.size());
	for (const size_t b : order) {
		const vez::Rect &rb = rects[b];
		std::erase_if(reaching, [&](const Reaching &a) { return a.reach < rb.x; });
		for (const Reaching &a : reaching)
			if (classes.root(a.index) != classes.root(b) && joined(rects[a.index], rb))
				classes.join(classes.root(a.index), classes.root(b));
		reaching.push_back({b, (int64_t)rb.x + rb.width + vez::EqPredicate::kGap});
	}
	return classes.label(labels);
}

// RECTS rebuilt from their classes: each class becomes the union of its members, in the order of
// the classes' first members.
std::vector<vez::Rect> cluster(const std::vector<vez::Rect> &rects);

} // namespace ivs_move
