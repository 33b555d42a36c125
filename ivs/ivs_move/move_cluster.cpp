// The union of each class of region rectangles.
#include "ivs/ivs_move/move_cluster.h"

#include "ivs/ivs_move/move_rect.h"

namespace ivs_move {

std::vector<vez::Rect> cluster(const std::vector<vez::Rect> &rects)
{
	std::vector<int> labels;
	std::vector<vez::Rect> united((size_t)cluster_labels(rects, labels));
	std::vector<bool> seen(united.size());
	for (size_t i = 0; i < rects.size(); i++) {
		const size_t k = (size_t)labels[i];
		united[k] = seen[k] ? unite(united[k], rects[i]) : rects[i];
		seen[k] = true;
	}
	return united;
}

} // namespace ivs_move
