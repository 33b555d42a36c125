// Luma images and block maps for the block difference's tests, with the descriptors it takes.
#pragma once

#include <cstdint>
#include <vector>

#include "src/vov/ivs/ivs_base_move/block_difference.h"

namespace zercam::test {

struct BlockImage {
	BlockImage(int w, int h, uint8_t value = 0)
	        : width(w), height(h), bytes(static_cast<size_t>(w) * h, value)
	{}
	uint8_t &at(int y, int x) { return bytes[static_cast<size_t>(y) * width + x]; }
	BlockImage &fill(int top, int left, int rows, int cols, uint8_t value)
	{
		for (int y = top; y < top + rows; y++)
			for (int x = left; x < left + cols; x++)
				at(y, x) = value;
		return *this;
	}
	base_move_image_t desc() { return {bytes.data(), 0, width, width, height}; }

	int width, height;
	std::vector<uint8_t> bytes;
};

// A block map of a WIDTH x HEIGHT image, its bytes set to a marker that no sum here gives.
inline BlockImage block_map(int width, int height, uint8_t marker = 0xA5)
{
	return BlockImage(width / kBaseMoveBlock, height / kBaseMoveBlock, marker);
}

} // namespace zercam::test
