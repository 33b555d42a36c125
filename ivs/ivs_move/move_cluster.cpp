// Class numbers and the union of each class of region rectangles.
#include "ivs/ivs_move/move_cluster.h"

#include "ivs/ivs_move/move_rect.h"

namespace ivs_move {

int64_t Clustering::start_row(size_t k)
{
	const int64_t top = swept_[k].top;
	std::erase_if(reaching_, [&](const Swept &a) { return a.reach < top; });
	// The widest of the rectangles left and of the new row bounds the reach for the whole row,
	// so that the rows' cursors only move right.
	int64_t widest = 0;
	rows_.clear();
	for (size_t a = 0; a < reaching_.size(); a++) {
		widest = std::max(widest, reaching_[a].width);
		if (a == 0 || reaching_[a].top != reaching_[a - 1].top)
			rows_.push_back({a, a});
		rows_.back().end = a + 1;
	}
	for (size_t b = k; b < swept_.size() && swept_[b].top == top; b++)
		widest = std::max(widest, swept_[b].width);
	rows_.push_back({reaching_.size(), kGrowing});
	return widest + kGap;
}

int Clustering::number_classes(std::vector<int> &labels)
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

void Clustering::unite(const std::vector<vez::Rect> &rects, std::vector<vez::Rect> &united)
{
	united.resize((size_t)label(rects, labels_));
	// Classes are numbered as their first members come, so a label one past the classes met so
	// far is a class's first member.
	size_t met = 0;
	for (size_t i = 0; i < rects.size(); i++) {
		const size_t k = (size_t)labels_[i];
		united[k] = k == met ? rects[i] : ivs_move::unite(united[k], rects[i]);
		met = std::max(met, k + 1);
	}
}

} // namespace ivs_move
