// Where a destination pixel samples its source: the two neighbours on one axis and the weight of
// the second in sixteenths, and the two-tap and four-tap blends both entries build from them.
#pragma once

#include <cstdint>

namespace vov::video {

enum class Nv12TapRule {
	// v = scale x index: the scalar entry, and the vector entry when it upscales.
	Start,
	// v = (index + 0.5) x scale - 0.5: the vector entry's downscaler. A height that grows under
	// it
	// gives v < 0 on the first rows, taken as 0 so that no weight is negative.
	Centre,
};

struct Nv12Tap {
	int64_t i0, i1;
	uint32_t f; // weight of i1, 0..16
};

// The scale factor: a double quotient rounded to float, as every table is built from it.
inline float nv12_scale_factor(int64_t source, int64_t destination)
{
	return (float)((double)source / (double)destination);
}

// The tap of INDEX on an axis of COUNT source samples. The float steps are those of the tables the
// callers' pictures were tuned with, so no step may be fused or reordered. A position past the last
// sample (an odd window width seen as chroma pairs) takes the last sample alone.
inline Nv12Tap nv12_tap(Nv12TapRule rule, float scale, int64_t index, int64_t count)
{
	float v = rule == Nv12TapRule::Start ? scale * (float)index
	                                     : (float)(((double)index + 0.5) * (double)scale - 0.5);
	if (v < 0.0f)
		v = 0.0f;
	const int64_t i0 = (int64_t)v;
	const int64_t last = count - 1;
	if (i0 > last)
		return {last, last, 0};
	const uint32_t f = (uint32_t)((double)((v - (float)i0) * 16.0f) + 0.5);
	return {i0, i0 < last ? i0 + 1 : i0, f};
}

// (16 - f) x a + f x b: at most 4080, so sixteen times it still fits 16 bits.
inline uint32_t nv12_blend2(uint32_t a, uint32_t b, uint32_t f)
{
	return (16 - f) * a + f * b;
}

// The vertical blend of two horizontal sums; with fy = 0 one row alone, 16 x h >> 8 = h >> 4.
inline uint8_t nv12_blend_rows(uint32_t h0, uint32_t h1, uint32_t fy)
{
	return (uint8_t)(fy ? nv12_blend2(h0, h1, fy) >> 8 : h0 >> 4);
}

} // namespace vov::video
