// The encoder cores' smooth fixture: luma ramps with a bright square moving down-right by 5 pixels
// a picture, chroma ramps along x (Cb) and y (Cr). Chroma coordinates count chroma samples.
#pragma once

#include <cstdint>

namespace alcodec_test {

struct SmoothContent {
	int width;
	int height;
	// The picture's number.
	int n = 0;

	uint8_t luma(int x, int y) const
	{
		bool square = x - 5 * n >= width / 4 && x - 5 * n < width / 2 &&
		              y - 5 * n >= height / 4 && y - 5 * n < height / 2;
		return uint8_t(square ? 235 : 16 + (x * 3 + y * 2 + n * 7) % 200);
	}
	uint8_t cb(int x, int) const { return uint8_t(64 + (x + n * 3) % 128); }
	uint8_t cr(int, int y) const { return uint8_t(192 - (y + n) % 128); }
};

} // namespace alcodec_test
