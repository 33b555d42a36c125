#include "src/vov/video/scale/nv12_half_blend.h"

#include "common_vez/core/vez2.h"

namespace vov::video {

namespace v2 = vez::v2;

namespace {

// Luma rows pair neighbouring bytes as they lie; U/V rows first bring the two U bytes of each
// output pair next to each other, then the two V bytes.
enum class Samples { Luma, Chroma };

// The byte order that puts each output pair's two U bytes, then its two V bytes, side by side.
v2::V16u8 chroma_order()
{
	uint8_t order[v2::kBytes];
	for (size_t i = 0; i < v2::kBytes; i += 4) {
		order[i] = (uint8_t)i;
		order[i + 1] = (uint8_t)(i + 2);
		order[i + 2] = (uint8_t)(i + 1);
		order[i + 3] = (uint8_t)(i + 3);
	}
	return v2::load_u8(order);
}

// What a 2 x 2 block average needs per row: the byte order of U/V rows, and the weights of a
// pairwise multiply-add that adds each pair in one instruction (the sums, at most 510, never
// saturate).
struct HalfOrder {
	v2::V16u8 chroma = chroma_order();
	v2::V16i8 ones = v2::splat_i8(1);
};

template <Samples kind>
v2::V8u16 pair_sums(const uint8_t *p, const HalfOrder &k)
{
	const v2::V16u8 bytes = v2::load_u8(p);
	if constexpr (kind == Samples::Luma)
		return v2::mul_add_pairs(bytes, k.ones);
	else
		return v2::mul_add_pairs(v2::shuffle2(bytes, bytes, k.chroma), k.ones);
}

// The outputs at I of one destination row, from source rows R0 and R1 at 2 x I.
template <Samples kind>
void half_vector(const uint8_t *r0, const uint8_t *r1, uint8_t *out, int64_t i, const HalfOrder &k)
{
	constexpr int64_t kStep = v2::kBytes;
	const uint8_t *a = r0 + 2 * i, *b = r1 + 2 * i;
	const v2::V8u16 lo = v2::adds(pair_sums<kind>(a, k), pair_sums<kind>(b, k));
	const v2::V8u16 hi = v2::adds(pair_sums<kind>(a + kStep, k), pair_sums<kind>(b + kStep, k));
	v2::store(v2::narrow_sat(v2::shift_right<2>(lo), v2::shift_right<2>(hi)), out + i);
}

// One destination row of OUTPUTS bytes (at least one vector). The last vector is placed to end
// with the row, rewriting a few outputs with the same bytes.
template <Samples kind>
void half_row(const uint8_t *r0, const uint8_t *r1, uint8_t *out, int64_t outputs,
              const HalfOrder &k)
{
	constexpr int64_t kStep = v2::kBytes;
	int64_t i = 0;
	for (; i + kStep <= outputs; i += kStep)
		half_vector<kind>(r0, r1, out, i, k);
	if (i < outputs)
		half_vector<kind>(r0, r1, out, outputs - kStep, k);
}

// ROWS destination rows DEST_STRIDE bytes apart, OUTPUTS bytes written in each.
template <Samples kind>
void half_plane(const uint8_t *source, int64_t stride, uint8_t *dest, int64_t dest_stride,
                int64_t outputs, int64_t rows, const HalfOrder &k)
{
	for (int64_t y = 0; y < rows; y++)
		half_row<kind>(source + 2 * y * stride, source + (2 * y + 1) * stride,
		               dest + y * dest_stride, outputs, k);
}

} // namespace

bool nv12_blend_half(const Nv12Window &w, const Nv12Destination &d)
{
	const int64_t chroma_bytes = 2 * (d.width / 2);
	if (w.width != 2 * d.width || w.height != 2 * d.height ||
	    chroma_bytes < (int64_t)v2::kBytes)
		return false;
	const HalfOrder k;
	half_plane<Samples::Luma>(w.luma, w.stride, d.luma, d.width, d.width, d.height, k);
	half_plane<Samples::Chroma>(w.chroma, w.stride, d.chroma, d.width, chroma_bytes,
	                            d.height / 2, k);
	return true;
}

} // namespace vov::video
