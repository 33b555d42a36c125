// The frame source's fixed-step downscalers. Each destination pixel names its source position in
// sixteenths; every index is clamped into the source, since at 1:1, on an upscale and for
// destinations under 15 pixels the filter block passes the picture's last row or column.
#include "src/vov/video/scale/nv12_scale.h"

#include <algorithm>
#include <cstring>

namespace vov::video {

namespace {

struct Source {
	const uint8_t *luma, *chroma;
	int64_t stride, rows;

	uint32_t at(int64_t r, int64_t c) const
	{
		return luma[std::min(r, rows - 1) * stride + std::min(c, stride - 1)];
	}
};

// The sum of the 4 x 4 block rows r-1..r+2, columns c..c+3, over 16.
struct Box4 {
	static uint8_t filter(const Source &s, int64_t r, int64_t c)
	{
		uint32_t sum = 0;
		for (int64_t dr = -1; dr <= 2; dr++)
			for (int64_t dc = 0; dc <= 3; dc++)
				sum += s.at(r + dr, c + dc);
		return (uint8_t)(sum >> 4);
	}
};

// The sum of the eight neighbours of (r, c + 1), over 8.
struct Ring8 {
	static uint8_t filter(const Source &s, int64_t r, int64_t c)
	{
		uint32_t sum = 0;
		for (int64_t dr = -1; dr <= 1; dr++)
			for (int64_t dc = 0; dc <= 2; dc++)
				if (dr != 0 || dc != 1)
					sum += s.at(r + dr, c + dc);
		return (uint8_t)(sum >> 3);
	}
};

void repeat_last_row(uint8_t *plane, int64_t row_bytes, int64_t rows, int64_t padded_rows)
{
	if (rows == 0)
		return;
	const uint8_t *last = plane + (rows - 1) * row_bytes;
	for (int64_t r = rows; r < padded_rows; r++)
		std::memcpy(plane + r * row_bytes, last, (size_t)row_bytes);
}

template <typename Filter>
int downscale(const uint8_t *srcY, uint8_t *dstY, const uint8_t *srcUV, uint8_t *dstUV,
              uint16_t stride, uint16_t height, uint16_t dstW, uint16_t dstH, uint8_t xStep,
              uint8_t yStep, uint8_t pad)
{
	if (!srcY || !dstY || !srcUV || !dstUV || stride < 2 || height < 2)
		return -1;
	const Source s{srcY, srcUV, stride, height};
	// Pixels this close to the right or bottom edge are not filtered; the test is 16-bit, so it
	// never holds for destinations under 15 pixels.
	const uint16_t last_row = (uint16_t)(dstH - 15);
	const uint16_t last_col = (uint16_t)(dstW - 15);
	for (int64_t i = 0; i < dstH; i++) {
		const int64_t r = i * yStep / 16 + 1;
		uint8_t *out = dstY + i * dstW;
		for (int64_t j = 0; j < dstW; j++) {
			const int64_t c = j * xStep / 16;
			out[j] = (uint16_t)i > last_row || (uint16_t)j > last_col
			                 ? (uint8_t)s.at(r, c + 1)
			                 : Filter::filter(s, r, c);
		}
	}
	const int64_t chroma_rows = height / 2;
	const int64_t pairs = stride / 2;
	for (int64_t i = 0; i < dstH / 2; i++) {
		const int64_t row = std::min<int64_t>(i * yStep / 16 + 1, chroma_rows - 1);
		for (int64_t k = 0; k < dstW / 2; k++) {
			const int64_t pair = std::min<int64_t>(k * xStep / 16 + 1, pairs - 1);
			std::memcpy(dstUV + i * dstW + 2 * k, srcUV + row * stride + 2 * pair, 2);
		}
	}
	if (pad) {
		const int64_t padded = (dstH + 15) / 16 * 16;
		repeat_last_row(dstY, dstW, dstH, padded);
		repeat_last_row(dstUV, dstW, dstH / 2, padded / 2);
	}
	return 0;
}

} // namespace

int nv12_downscale_box4(const uint8_t *srcY, uint8_t *dstY, const uint8_t *srcUV, uint8_t *dstUV,
                        uint16_t stride, uint16_t height, uint16_t dstW, uint16_t dstH,
                        uint8_t xStep, uint8_t yStep, uint8_t pad)
{
	return downscale<Box4>(srcY, dstY, srcUV, dstUV, stride, height, dstW, dstH, xStep, yStep,
	                       pad);
}

int nv12_downscale_ring8(const uint8_t *srcY, uint8_t *dstY, const uint8_t *srcUV, uint8_t *dstUV,
                         uint16_t stride, uint16_t height, uint16_t dstW, uint16_t dstH,
                         uint8_t xStep, uint8_t yStep, uint8_t pad)
{
	return downscale<Ring8>(srcY, dstY, srcUV, dstUV, stride, height, dstW, dstH, xStep, yStep,
	                        pad);
}

} // namespace vov::video
