// The 16x16 luma block means a decoded picture is compared by: what a DC coder keeps of a picture,
// so a decoder's output and the picture it was coded from agree on them within the coder's step.
#pragma once

#include <cstdint>
#include <vector>

namespace zercam::test::video {

// The means of every whole 16x16 block of a WIDTH x HEIGHT luma plane in rows of WIDTH bytes, in
// rows of blocks.
struct BlockMeans {
	int columns = 0;
	int rows = 0;
	std::vector<int> means;
};

BlockMeans block_means(const uint8_t *luma, int width, int height);

// The pixels whose blocks are compared: [LEFT, RIGHT) x [TOP, BOTTOM).
struct BlockWindow {
	int left = 0;
	int top = 0;
	int right = 1 << 30;
	int bottom = 1 << 30;
};

// The largest difference of two pictures' means over the blocks that lie inside WINDOW; -1 when
// their grids differ.
int max_mean_difference(const BlockMeans &a, const BlockMeans &b, const BlockWindow &window = {});

} // namespace zercam::test::video
