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

// One detector's clustering. Its working lists stay between frames, so once they have grown to a
// frame's region count the frames after it allocate nothing here.
class Clustering {
public:
	// Labels RECTS as vez::partition(rects, labels, vez::EqPredicate()) does, for rectangles of
	// non-negative width and height. A sweep down the rows puts to JOINED only the pairs not
	// yet in one class whose rows and columns come within EqPredicate::kGap: a rectangle
	// further away can never be joined. JOINED is EqPredicate or a wrapper of it.
	template <typename Joined = vez::EqPredicate>
	int label(const std::vector<vez::Rect> &rects, std::vector<int> &labels,
	          Joined joined = {});

	// RECTS rebuilt from their classes into UNITED (another list): each class becomes the union
	// of its members, in the order of the classes' first members.
	void unite(const std::vector<vez::Rect> &rects, std::vector<vez::Rect> &united);

private:
	static constexpr int64_t kGap = vez::EqPredicate::kGap;

	// Every value 64-bit: rectangles near the int range must not wrap.
	struct Swept {
		int64_t top, x, width, reach; // reach: top + height + kGap
		size_t index;
	};
	// The sweep's order, rows first; the detector's regions come from a raster scan in it.
	static bool before(const Swept &a, const Swept &b)
	{
		return a.top < b.top || (a.top == b.top && a.x < b.x);
	}

	// A row of rectangles sharing a top, within reaching_: the first not left of the last
	// swept rectangle's reach, and the row's end (kGrowing: the row being swept, which ends
	// where reaching_ does).
	struct Row {
		size_t next, end;
	};
	static constexpr size_t kGrowing = SIZE_MAX;
	// Drops the rectangles whose reach ends above swept_[k], which starts a row, and lays out
	// the rows left; gives how far left of its column a rectangle of the row can be joined.
	int64_t start_row(size_t k);

	// Union-find over indices; the class labels come from the roots, so the order of the unions
	// does not matter.
	size_t root(size_t k)
	{
		while (parent_[k] != k)
			k = parent_[k] = parent_[parent_[k]];
		return k;
	}
	void join(size_t a, size_t b) { parent_[std::max(a, b)] = std::min(a, b); }
	// Class numbers in the order of the classes' first members, as vez::partition numbers them.
	int number_classes(std::vector<int> &labels);

	std::vector<Swept> swept_;
	// The rectangles whose reach still meets the sweep, in its order, and their rows.
	std::vector<Swept> reaching_;
	std::vector<Row> rows_;
	std::vector<size_t> parent_;
	std::vector<int> labels_;
};

template <typename Joined>
int Clustering::label(const std::vector<vez::Rect> &rects, std::vector<int> &labels, Joined joined)
{
	swept_.clear();
	for (size_t i = 0; i < rects.size(); i++) {
		const vez::Rect &r = rects[i];
		swept_.push_back({r.y, r.x, r.width, (int64_t)r.y + r.height + kGap, i});
	}
	// A raster scan's regions are in order already; others (a second pass over unions) may not
	// be.
	if (!std::is_sorted(swept_.begin(), swept_.end(), before))
		std::sort(swept_.begin(), swept_.end(), before);
	parent_.resize(rects.size());
	std::iota(parent_.begin(), parent_.end(), 0);
	reaching_.clear();
	int64_t leftmost_reach = 0;
	for (size_t k = 0; k < swept_.size(); k++) {
		const Swept &b = swept_[k];
		if (k == 0 || b.top != swept_[k - 1].top)
			leftmost_reach = start_row(k);
		// A joined rectangle's column lies within kGap of b's, or its width left of them.
		const int64_t leftmost = b.x - leftmost_reach, rightmost = b.x + b.width + kGap;
		size_t b_root = root(b.index);
		for (Row &row : rows_) {
			const size_t end = row.end == kGrowing ? reaching_.size() : row.end;
			// The boxes of a row come in column order, so no later box reaches further
			// left.
			while (row.next < end && reaching_[row.next].x < leftmost)
				row.next++;
			for (size_t a = row.next; a < end && reaching_[a].x <= rightmost; a++) {
				const size_t a_root = root(reaching_[a].index);
				if (a_root != b_root &&
				    joined(rects[reaching_[a].index], rects[b.index])) {
					join(a_root, b_root);
					b_root = std::min(a_root, b_root);
				}
			}
		}
		reaching_.push_back(b);
	}
	return number_classes(labels);
}

} // namespace ivs_move
