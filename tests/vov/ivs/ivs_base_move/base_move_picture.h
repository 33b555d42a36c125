// NV12 pictures for the base-move tests, laid out as the camera's frames (chroma after the luma
// rows padded to 16), and the frames whose number is one bright block on the block grid.
#pragma once

#include <cstdint>
#include <vector>

#include "vov_frame_info.h"

namespace zercam::test {

class Picture {
public:
	Picture(int width, int height, int64_t stamp, uint8_t luma = 16, uint8_t chroma = 128)
	        : width_(width), height_(height),
	          bytes_(static_cast<size_t>(chroma_at() + int64_t{width} * height / 2), luma)
	{
		for (size_t i = static_cast<size_t>(chroma_at()); i < bytes_.size(); i++)
			bytes_[i] = static_cast<uint8_t>(chroma + i % 7);
		info_ = {0,     0,
		         width, height,
		         10,    static_cast<int32_t>(bytes_.size()),
		         0,     bytes_.data(),
		         stamp};
	}
	// Moving keeps the bytes where info() points; a copy would not.
	Picture(Picture &&) = default;
	Picture(const Picture &) = delete;
	Picture &operator=(const Picture &) = delete;

	int64_t chroma_at() const { return int64_t{width_} * ((height_ + 15) / 16 * 16); }
	uint8_t &at(int y, int x) { return bytes_[static_cast<size_t>(y) * width_ + x]; }
	Picture &fill_block(int row, int col, uint8_t value)
	{
		for (int y = 8 * row; y < 8 * row + 8; y++)
			for (int x = 8 * col; x < 8 * col + 8; x++)
				at(y, x) = value;
		return *this;
	}
	FrameInfo &info() { return info_; }
	const std::vector<uint8_t> &bytes() const { return bytes_; }

private:
	int width_, height_;
	std::vector<uint8_t> bytes_;
	FrameInfo info_{};
};

// Frames of kGridWidth x kGridHeight whose frame N holds one block brighter by kBrightBy than the
// background, at a block position of its own among kPositions. The positions stay off the image's
// edges and apart from each other, so the block's eroded sum is its 6 x 6 inner pixels: 36 x
// kBrightBy mod 256 (kBrightBy is no multiple of 64, so the byte is never 0).
inline constexpr int kGridWidth = 128, kGridHeight = 64;
inline constexpr int kBrightBy = 50;
inline constexpr uint8_t kBlockByte = (36 * kBrightBy) % 256;
inline constexpr int kPositions = 7 * 3;

struct BlockAt {
	int row, col;
};
inline BlockAt numbered_block(int64_t n)
{
	const int k = static_cast<int>(n % kPositions);
	return {1 + 2 * (k / 7), 1 + 2 * (k % 7)};
}
inline Picture numbered_picture(int64_t n)
{
	Picture picture(kGridWidth, kGridHeight, n);
	const BlockAt at = numbered_block(n);
	picture.fill_block(at.row, at.col, 16 + kBrightBy);
	return picture;
}

} // namespace zercam::test
