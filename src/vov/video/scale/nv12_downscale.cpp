// The frame source's fixed-step downscalers. Each destination pixel names its source position in
// sixteenths; every index is clamped into the source, since at 1:1, on an upscale and for
// destinations under 15 pixels the filter block passes the picture's last row or column.
#include "src/vov/video/scale/nv12_scale.h"

#include <algorithm>
#include <cstring>

#include "common_vez/core/vez2.h"

namespace vov::video {

namespace {

namespace v2 = vez::v2;

struct Source {
	const uint8_t *luma, *chroma;
	int64_t stride, rows;

	uint32_t at(int64_t r, int64_t c) const
	{
		return luma[std::min(r, rows - 1) * stride + std::min(c, stride - 1)];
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

// How many leading outputs of a row or column are filtered: the last 14 take the pixel right of the
// block's corner instead. The test is 16-bit, so under 15 outputs every one is filtered.
int64_t filtered_count(uint16_t dst)
{
	return dst >= 15 ? dst - 14 : dst;
}

// Box4 sums each band of four rows once into 16-bit column sums (4 x 255 fits), then adds four
// column sums per output. The column sums go in chunks of outputs so the buffer stays on the stack
// for any step an 8-bit sixteenths count allows; indices are clamped only where the block passes
// the last row or column.
constexpr int64_t kChunkOutputs = 256;
constexpr int64_t kMaxStep = 255;
constexpr int64_t kChunkColumns = (kChunkOutputs - 1) * kMaxStep / 16 + 4;

// On the vector layer the column sums go 16 columns a step, and every column's box sum, over 16,
// is formed 16 columns a step too, so each output is one byte picked from that row. On the
// per-lane backend the layer's operations are the same per-column sums plus a box sum for every
// column instead of every output, three times the work at 3:1, so that build keeps the plain loop.
#if defined(ZERCAM_SIMD_SCALAR)
constexpr bool kVectorBox4 = false;
#else
constexpr bool kVectorBox4 = true;
#endif
constexpr int64_t kVector = (int64_t)v2::kBytes;

// Columns lo..hi of the band, all inside the row, into sums[0..hi - lo].
void column_sums(const uint8_t *const band[4], int64_t lo, int64_t hi, uint16_t *sums)
{
	int64_t x = lo;
	if constexpr (kVectorBox4) {
		for (; x + kVector - 1 <= hi; x += kVector) {
			const v2::V16u8 r0 = v2::load_u8(band[0] + x),
			                r1 = v2::load_u8(band[1] + x);
			const v2::V16u8 r2 = v2::load_u8(band[2] + x),
			                r3 = v2::load_u8(band[3] + x);
			const v2::V8u16 low =
			        v2::adds(v2::adds(v2::widen_lo(r0), v2::widen_lo(r1)),
			                 v2::adds(v2::widen_lo(r2), v2::widen_lo(r3)));
			const v2::V8u16 high =
			        v2::adds(v2::adds(v2::widen_hi(r0), v2::widen_hi(r1)),
			                 v2::adds(v2::widen_hi(r2), v2::widen_hi(r3)));
			v2::store(low, sums + (x - lo));
			v2::store(high, sums + (x - lo) + kVector / 2);
		}
	}
	for (; x <= hi; x++)
		sums[x - lo] = (uint16_t)(band[0][x] + band[1][x] + band[2][x] + band[3][x]);
}

// boxes[k] = (sums[k] + ... + sums[k + 3]) >> 4 for k < count; sums holds count + 3 values.
void box_sums(const uint16_t *sums, int64_t count, uint8_t *boxes)
{
	constexpr int64_t kHalf = kVector / 2;
	auto half = [&](int64_t k) {
		return v2::shift_right<4>(
		        v2::adds(v2::adds(v2::load_u16(sums + k), v2::load_u16(sums + k + 1)),
		                 v2::adds(v2::load_u16(sums + k + 2), v2::load_u16(sums + k + 3))));
	};
	int64_t k = 0;
	for (; k + kVector <= count; k += kVector)
		v2::store(v2::narrow_sat(half(k), half(k + kHalf)), boxes + k);
	for (; k < count; k++)
		boxes[k] =
		        (uint8_t)(((uint32_t)sums[k] + sums[k + 1] + sums[k + 2] + sums[k + 3]) >>
		                  4);
}

void box4_luma(const Source &s, uint8_t *dstY, uint16_t dstW, uint16_t dstH, uint8_t xStep,
               uint8_t yStep)
{
	const int64_t rows = filtered_count(dstH), cols = filtered_count(dstW);
	const int64_t last_col = s.stride - 1;
	uint16_t sums[kChunkColumns];
	uint8_t boxes[kChunkColumns];
	for (int64_t i = 0; i < dstH; i++) {
		const int64_t r = i * yStep / 16 + 1;
		uint8_t *out = dstY + i * dstW;
		const int64_t filtered = i < rows ? cols : 0;
		const uint8_t *band[4];
		for (int64_t dr = 0; dr < 4; dr++)
			band[dr] = s.luma + std::min(r - 1 + dr, s.rows - 1) * s.stride;
		for (int64_t j0 = 0; j0 < filtered; j0 += kChunkOutputs) {
			const int64_t j1 = std::min(j0 + kChunkOutputs, filtered);
			const int64_t lo = std::min(j0 * xStep / 16, last_col);
			const int64_t hi = std::min((j1 - 1) * xStep / 16 + 3, last_col);
			column_sums(band, lo, hi, sums);
			// Outputs whose block lies inside the row read one box sum each; positions
			// in sixteenths stay below 2^16 x 255, so 32 bits hold them.
			int64_t j = j0;
			const int64_t inside = hi - 3 - lo + 1;
			if (kVectorBox4 && inside > 0) {
				box_sums(sums, inside, boxes);
				const uint32_t first = (uint32_t)lo, last = (uint32_t)(hi - 3);
				for (uint32_t at = (uint32_t)(j0 * xStep);
				     j < j1 && (at >> 4) <= last; j++, at += xStep)
					out[j] = boxes[(at >> 4) - first];
			}
			for (; j < j1; j++) {
				const int64_t c = j * xStep / 16;
				uint32_t sum = 0;
				if (c + 3 <= last_col) {
					const uint16_t *at = sums + (c - lo);
					sum = (uint32_t)at[0] + at[1] + at[2] + at[3];
				} else {
					for (int64_t dc = 0; dc <= 3; dc++)
						sum += sums[std::min(c + dc, last_col) - lo];
				}
				out[j] = (uint8_t)(sum >> 4);
			}
		}
		for (int64_t j = filtered; j < dstW; j++)
			out[j] = (uint8_t)s.at(r, j * xStep / 16 + 1);
	}
}

void repeat_last_row(uint8_t *plane, int64_t row_bytes, int64_t rows, int64_t padded_rows)
{
	if (rows == 0)
		return;
	const uint8_t *last = plane + (rows - 1) * row_bytes;
	for (int64_t r = rows; r < padded_rows; r++)
		std::memcpy(plane + r * row_bytes, last, (size_t)row_bytes);
}

void ring8_luma(const Source &s, uint8_t *dstY, uint16_t dstW, uint16_t dstH, uint8_t xStep,
                uint8_t yStep)
{
	const int64_t rows = filtered_count(dstH), cols = filtered_count(dstW);
	for (int64_t i = 0; i < dstH; i++) {
		const int64_t r = i * yStep / 16 + 1;
		uint8_t *out = dstY + i * dstW;
		for (int64_t j = 0; j < dstW; j++) {
			const int64_t c = j * xStep / 16;
			out[j] = i < rows && j < cols ? Ring8::filter(s, r, c)
			                              : (uint8_t)s.at(r, c + 1);
		}
	}
}

// The nearest pair of each output pair, clamped only past the last pair.
void nearest_chroma(const Source &s, uint8_t *dstUV, uint16_t dstW, uint16_t dstH, uint8_t xStep,
                    uint8_t yStep)
{
	const int64_t last_row = s.rows / 2 - 1;
	const int64_t last_pair = s.stride / 2 - 1;
	for (int64_t i = 0; i < dstH / 2; i++) {
		const uint8_t *in =
		        s.chroma + std::min<int64_t>(i * yStep / 16 + 1, last_row) * s.stride;
		uint8_t *out = dstUV + i * dstW;
		for (int64_t k = 0; k < dstW / 2; k++) {
			const int64_t pair = std::min<int64_t>(k * xStep / 16 + 1, last_pair);
			out[2 * k] = in[2 * pair];
			out[2 * k + 1] = in[2 * pair + 1];
		}
	}
}

using LumaFilter = void (*)(const Source &, uint8_t *, uint16_t, uint16_t, uint8_t, uint8_t);

int downscale(LumaFilter luma, const uint8_t *srcY, uint8_t *dstY, const uint8_t *srcUV,
              uint8_t *dstUV, uint16_t stride, uint16_t height, uint16_t dstW, uint16_t dstH,
              uint8_t xStep, uint8_t yStep, uint8_t pad)
{
	if (!srcY || !dstY || !srcUV || !dstUV || stride < 2 || height < 2)
		return -1;
	const Source s{srcY, srcUV, stride, height};
	luma(s, dstY, dstW, dstH, xStep, yStep);
	nearest_chroma(s, dstUV, dstW, dstH, xStep, yStep);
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
	return downscale(box4_luma, srcY, dstY, srcUV, dstUV, stride, height, dstW, dstH, xStep,
	                 yStep, pad);
}

int nv12_downscale_ring8(const uint8_t *srcY, uint8_t *dstY, const uint8_t *srcUV, uint8_t *dstUV,
                         uint16_t stride, uint16_t height, uint16_t dstW, uint16_t dstH,
                         uint8_t xStep, uint8_t yStep, uint8_t pad)
{
	return downscale(ring8_luma, srcY, dstY, srcUV, dstUV, stride, height, dstW, dstH, xStep,
	                 yStep, pad);
}

} // namespace vov::video
