/*
 * Reduces a luma plane to a grid of rounded 16x16 means and measures how far two such grids lie
 * apart. Blocks are stored row by row, so the index by * columns + bx finds the same block in both
 * grids.
 */
#include "tests/support/video/block_means.h"

#include <algorithm>
#include <cstdlib>

namespace zercam::test::video {

namespace {

constexpr int kBlock = 16;

} // namespace

BlockMeans block_means(const uint8_t *luma, int width, int height)
{
	BlockMeans blocks;
	blocks.columns = width / kBlock;
	blocks.rows = height / kBlock;
	const int64_t stride = width;
	for (int64_t by = 0; by < blocks.rows; by++)
		for (int64_t bx = 0; bx < blocks.columns; bx++) {
			const uint8_t *at = luma + by * kBlock * stride + bx * kBlock;
			int sum = 0;
			for (int y = 0; y < kBlock; y++)
				for (int x = 0; x < kBlock; x++)
					sum += at[y * stride + x];
			constexpr int kCount = kBlock * kBlock;
			// Half the count is added to round to nearest: a sum of 384 gives 512 / 256 = 2, and
			// 383 gives 1.
			blocks.means.push_back((sum + kCount / 2) / kCount);
		}
	return blocks;
}

int max_mean_difference(const BlockMeans &a, const BlockMeans &b, const BlockWindow &window)
{
	if (a.columns != b.columns || a.rows != b.rows)
		return -1;
	int worst = 0;
	for (int by = 0; by < a.rows; by++)
		for (int bx = 0; bx < a.columns; bx++) {
			const int x = bx * kBlock, y = by * kBlock;
			// A block the window cuts is left out; with none left the result is 0.
			if (x < window.left || x + kBlock > window.right || y < window.top ||
			    y + kBlock > window.bottom)
				continue;
			const size_t i = size_t(by) * size_t(a.columns) + size_t(bx);
			worst = std::max(worst, std::abs(a.means[i] - b.means[i]));
		}
	return worst;
}

} // namespace zercam::test::video
