/*
 * Computes the NV12 picture a crop and scale should give, one sample at a time. Equal sizes are
 * copied, 1280x720 to 1280x960 repeats rows, and everything else blends up to four neighbours with
 * weights in sixteenths. The output starts out filled with the canary, so bytes no path writes
 * still show it.
 */
#include "tests/support/video/nv12_reference.h"

#include <algorithm>

namespace {

// The two neighbours on one axis and the weight of i1, from 0 to 16.
struct Sample {
	int64_t i0, i1, f;
};

// Position of destination index X on an axis of COUNT source samples.
Sample sample(bool centre, float scale, int64_t x, int64_t count)
{
	float v;
	if (centre) {
		// Maps pixel centres: at scale 2, x = 1 gives 1.5 * 2 - 0.5 = 2.5, so i0 = 2 and f = 8.
		// When an axis is enlarged the first position falls below 0 and is clamped.
		v = (float)((x + 0.5) * (double)scale - 0.5);
		v = std::max(v, 0.0f);
	} else {
		v = scale * (float)x;
	}
	int64_t i0 = (int64_t)v;
	int64_t f = (int64_t)((double)((v - i0) * 16.0f) + 0.5);
	// Positions past the end take the last sample; there i1 equals i0, so nothing beyond the axis
	// is read.
	if (i0 > count - 1) {
		i0 = count - 1;
		f = 0;
	}
	return {i0, i0 < count - 1 ? i0 + 1 : i0, f};
}

struct Plane {
	const uint8_t *start;
	int64_t stride;
	uint8_t at(int64_t r, int64_t c) const { return start[r * stride + c]; }
};

// Weights add up to 16 per axis, hence the shift by 4 for one axis and 8 for both. The result is
// cut, not rounded: 10 and 13 at fx = 8 give 184 >> 4 = 11.
uint8_t four_tap(const Plane &p, const Sample &sy, const Sample &sx, int64_t step, int64_t channel)
{
	const auto P = [&](int64_t r, int64_t c) -> int64_t { return p.at(r, c * step + channel); };
	const int64_t fx = sx.f, fy = sy.f;
	if (fy == 0)
		return (uint8_t)(((16 - fx) * P(sy.i0, sx.i0) + fx * P(sy.i0, sx.i1)) >> 4);
	return (uint8_t)(((16 - fy) * ((16 - fx) * P(sy.i0, sx.i0) + fx * P(sy.i0, sx.i1)) +
	                  fy * ((16 - fx) * P(sy.i1, sx.i0) + fx * P(sy.i1, sx.i1))) >>
	                 8);
}

} // namespace

std::vector<uint8_t> nv12_reference(Nv12Entry entry, const std::vector<uint8_t> &src,
                                    const Nv12Case &c, uint8_t canary)
{
	std::vector<uint8_t> dst(nv12_destination_bytes(c), canary);
	const int64_t top = c.crop ? c.top : 0, left = c.crop ? c.left : 0;
	const int64_t sw = c.crop ? c.cropW : c.srcW, sh = c.crop ? c.cropH : c.srcH;
	const Plane luma{src.data() + top * c.srcW + left, c.srcW};
	// An odd top rounds up to the next chroma row: top 5 starts at row 3. left applies unchanged
	// because a chroma row has as many bytes as a luma row.
	const Plane chroma{src.data() + (int64_t)c.srcW * c.srcH + (top + 1) / 2 * c.srcW + left,
	                   c.srcW};
	uint8_t *dy = dst.data();
	uint8_t *duv = dst.data() + (int64_t)c.dstW * c.dstH;

	if (sw == c.dstW && sh == c.dstH) {
		for (int64_t r = 0; r < sh; r++)
			for (int64_t x = 0; x < sw; x++)
				dy[r * sw + x] = luma.at(r, x);
		for (int64_t r = 0; r < sh / 2; r++)
			for (int64_t x = 0; x < sw; x++)
				duv[r * sw + x] = chroma.at(r, x);
		return dst;
	}
	// Rows are picked without blending: output rows 0 to 3 come from source rows 0, 0, 1 and 2.
	// Both entries share this path.
	if (sw == 1280 && c.dstW == 1280 && sh == 720 && c.dstH == 960) {
		for (int64_t r = 0; r < 960; r++)
			for (int64_t x = 0; x < 1280; x++)
				dy[r * 1280 + x] = luma.at((int64_t)(r * 0.75f), x);
		for (int64_t r = 0; r < 480; r++)
			for (int64_t x = 0; x < 1280; x++)
				duv[r * 1280 + x] = chroma.at((int64_t)(r * 0.75f), x);
		return dst;
	}
	// The widths alone decide, and the choice holds for rows as well as columns.
	const bool centre = entry == Nv12Entry::Vector && c.dstW < sw;
	const float xs = (float)((double)sw / c.dstW), ys = (float)((double)sh / c.dstH);
	// A row's and a column's taps are the same for every pixel on them, so each is worked out
	// once: under the 32-bit target's emulator every float operation is a library call, and
	// per pixel they were most of the scaling tests' time.
	const auto taps = [centre](float scale, int64_t n, int64_t count) {
		std::vector<Sample> all(n);
		for (int64_t i = 0; i < n; i++)
			all[i] = sample(centre, scale, i, count);
		return all;
	};
	const std::vector<Sample> luma_rows = taps(ys, c.dstH, sh),
	                          luma_columns = taps(xs, c.dstW, sw);
	for (int64_t y = 0; y < c.dstH; y++)
		for (int64_t x = 0; x < c.dstW; x++)
			dy[y * c.dstW + x] = four_tap(luma, luma_rows[y], luma_columns[x], 1, 0);
	// Chroma keeps the luma ratios over half the counts; step 2 and ch pick U or V from the
	// interleaved pairs.
	const std::vector<Sample> chroma_rows = taps(ys, c.dstH / 2, sh / 2),
	                          chroma_columns = taps(xs, c.dstW / 2, sw / 2);
	for (int64_t j = 0; j < c.dstH / 2; j++)
		for (int64_t k = 0; k < c.dstW / 2; k++)
			for (int64_t ch = 0; ch < 2; ch++)
				duv[j * c.dstW + 2 * k + ch] =
				        four_tap(chroma, chroma_rows[j], chroma_columns[k], 2, ch);
	return dst;
}
