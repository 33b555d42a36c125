#include "src/vov/video/scale/nv12_vector_blend.h"

#include <algorithm>
#include <cstring>

#include "common_vez/core/vez2.h"
#include "src/vov/video/scale/nv12_scale.h"

namespace vov::video {

namespace v2 = vez::v2;

namespace {

// A group is one vector of 16-bit sums: kOutputs destination bytes gathered from a window of two
// vectors of source bytes. Its plan is the gather pattern (each output's first tap, then its
// second), the weights in the same order, and the window's start in the source row: one
// pairwise multiply-add of the gathered bytes gives the sums.
constexpr int64_t kOutputs = v2::kBytes / 2;
constexpr int64_t kReach = 2 * v2::kBytes;
constexpr int64_t kPlanBytes = 2 * v2::kBytes + sizeof(uint32_t);

struct AxisTaps {
	Nv12TapRule rule;
	float scale;
	int64_t samples;
	int64_t step; // interleaved bytes per sample: 1 for luma, 2 for U/V pairs
};

// The plans of one row's outputs, groups rounded up to pairs, so each store takes a whole vector.
class RowPlan {
public:
	RowPlan(uint8_t *plans, int64_t outputs)
	        : plans_(plans), outputs_(outputs),
	          groups_((outputs + 2 * kOutputs - 1) / (2 * kOutputs) * 2)
	{}
	int64_t bytes() const { return groups_ * kPlanBytes; }

	bool build(const AxisTaps &axis, int64_t row_bytes)
	{
		if (row_bytes < kReach)
			return false;
		gather_ = true;
		for (int64_t g = 0; g < groups_; g++) {
			uint8_t *plan = plans_ + g * kPlanBytes;
			std::memset(plan, 0, kPlanBytes);
			const int64_t first = g * kOutputs;
			const int64_t count = std::clamp<int64_t>(outputs_ - first, 0, kOutputs);
			if (count == 0)
				continue;
			Nv12Tap taps[kOutputs];
			int64_t lowest = INT64_MAX, highest = 0;
			for (int64_t i = 0; i < count; i++) {
				const int64_t o = first + i;
				taps[i] = nv12_tap(axis.rule, axis.scale, o / axis.step,
				                   axis.samples);
				const int64_t channel = o % axis.step;
				taps[i].i0 = taps[i].i0 * axis.step + channel;
				taps[i].i1 = taps[i].i1 * axis.step + channel;
				lowest = std::min(lowest, taps[i].i0);
				highest = std::max(highest, taps[i].i1);
				gather_ = gather_ && taps[i].f == 0;
			}
			const int64_t base = std::min(lowest, row_bytes - kReach);
			if (highest - base >= kReach)
				return false;
			const uint32_t start = (uint32_t)base;
			std::memcpy(plan + 2 * v2::kBytes, &start, sizeof(start));
			for (int64_t i = 0; i < count; i++) {
				plan[2 * i] = (uint8_t)(taps[i].i0 - base);
				plan[2 * i + 1] = (uint8_t)(taps[i].i1 - base);
				plan[v2::kBytes + 2 * i] = (uint8_t)(16 - taps[i].f);
				plan[v2::kBytes + 2 * i + 1] = (uint8_t)taps[i].f;
			}
		}
		if (gather_)
			drop_second_taps();
		return true;
	}

	// Where the horizontal sums of one source row are kept for the next destination row (null:
	// none): groups() x kOutputs 16-bit lanes.
	int64_t groups() const { return groups_; }
	void keep_sums_in(uint16_t *cache) { cache_ = cache; }

	// One destination row from source rows R0 and R1 with row weight FY. R0_KEPT: the kept sums
	// are R0's. Returns the source row whose sums are kept afterwards (-1: none).
	int64_t blend(const uint8_t *r0, const uint8_t *r1, const Nv12Tap &ty, bool r0_kept,
	              uint8_t *out) const
	{
		if (ty.f == 0 && gather_) {
			for (int64_t g = 0; g < groups_; g += 2)
				put(v2::narrow_sat(v2::widen_even(taps(r0, plan(g))),
				                   v2::widen_even(taps(r0, plan(g + 1)))),
				    out, g);
			return -1;
		}
		if (gather_) {
			blend_gathered(r0, r1, ty.f, out);
			return -1;
		}
		const v2::V8u16 w0 = v2::splat_u16((uint16_t)(16 - ty.f));
		const v2::V8u16 w1 = v2::splat_u16((uint16_t)ty.f);
		const bool keep = cache_ != nullptr;
		// The sums of R0, from the cache when they are kept there; with FY = 0 they are
		// kept for the next row, else R1's are.
		const auto first_sums = [&](int64_t g) {
			if (r0_kept)
				return v2::load_u16(cache_ + g * kOutputs);
			const v2::V8u16 s = sums(r0, plan(g));
			if (keep && ty.f == 0)
				v2::store(s, cache_ + g * kOutputs);
			return s;
		};
		const auto row = [&](int64_t g) {
			const v2::V8u16 s0 = first_sums(g);
			if (ty.f == 0)
				return v2::shift_right<4>(s0);
			const v2::V8u16 s1 = sums(r1, plan(g));
			if (keep)
				v2::store(s1, cache_ + g * kOutputs);
			return v2::shift_right<8>(v2::adds(v2::mul_lo(s0, w0), v2::mul_lo(s1, w1)));
		};
		for (int64_t g = 0; g < groups_; g += 2)
			put(v2::narrow_sat(row(g), row(g + 1)), out, g);
		if (!keep)
			return -1;
		return ty.f == 0 ? ty.i0 : ty.i1;
	}

private:
	const uint8_t *plan(int64_t g) const { return plans_ + g * kPlanBytes; }

	// With every column weight 0 only the first taps count: the second ones become an index
	// that gathers 0, so a group's gathered bytes read as 16-bit lanes are its outputs' source
	// bytes.
	void drop_second_taps()
	{
		for (int64_t g = 0; g < groups_; g++)
			for (int64_t i = 0; i < kOutputs; i++)
				plans_[g * kPlanBytes + 2 * i + 1] = 0xFF;
	}

	// Outputs that are one source byte per row: the sum path's ((16 - FY) 16a + FY 16b) >> 8 is
	// ((16 - FY) a + FY b) >> 4, one pairwise multiply-add of the two rows' bytes side by side.
	void blend_gathered(const uint8_t *r0, const uint8_t *r1, uint32_t fy, uint8_t *out) const
	{
		int8_t pair[v2::kBytes];
		for (size_t i = 0; i < v2::kBytes; i += 2) {
			pair[i] = (int8_t)(16 - fy);
			pair[i + 1] = (int8_t)fy;
		}
		const v2::V16i8 weights = v2::load_i8(pair);
		const auto row = [&](int64_t g) {
			const v2::V8u16 a = v2::widen_even(taps(r0, plan(g)));
			const v2::V8u16 b = v2::widen_even(taps(r1, plan(g)));
			return v2::shift_right<4>(
			        v2::mul_add_pairs(v2::zip_low_bytes(a, b), weights));
		};
		for (int64_t g = 0; g < groups_; g += 2)
			put(v2::narrow_sat(row(g), row(g + 1)), out, g);
	}

	// The group's gathered bytes: each output's first tap, then its second.
	static v2::V16u8 taps(const uint8_t *row, const uint8_t *plan)
	{
		uint32_t start;
		std::memcpy(&start, plan + 2 * v2::kBytes, sizeof(start));
		const uint8_t *window = row + start;
		return v2::shuffle2(v2::load_u8(window), v2::load_u8(window + v2::kBytes),
		                    v2::load_u8(plan));
	}

	// The group's horizontal sums (16 - f) x P(i0) + f x P(i1), each at most 4080: the weights
	// (0..16) are the multiply-add's signed bytes and no sum comes near its saturation.
	static v2::V8u16 sums(const uint8_t *row, const uint8_t *plan)
	{
		const auto *weights = reinterpret_cast<const int8_t *>(plan + v2::kBytes);
		return v2::mul_add_pairs(taps(row, plan), v2::load_i8(weights));
	}

	// Stores the outputs of groups G and G + 1; a row's last vector may be cut short.
	void put(v2::V16u8 bytes, uint8_t *out, int64_t g) const
	{
		const int64_t first = g * kOutputs;
		if (outputs_ - first >= (int64_t)v2::kBytes) {
			v2::store(bytes, out + first);
		} else {
			uint8_t tail[v2::kBytes];
			v2::store(bytes, tail);
			std::memcpy(out + first, tail, (size_t)(outputs_ - first));
		}
	}

	uint8_t *plans_;
	int64_t outputs_, groups_;
	bool gather_ = false; // every column weight is 0: an output is one source byte of each row
	uint16_t *cache_ = nullptr;
};

// A destination row's source rows lie apart from the previous row's, so the hardware's stream
// detection starts over on each of them and a source just written by another core (a captured
// frame) is read one miss at a time. The rows a couple of destination rows ahead are asked for
// while the current one blends.
constexpr int64_t kCacheLine = 64;
constexpr int64_t kRowsAhead = 2;

void request_rows(const uint8_t *source, int64_t stride, int64_t row_bytes, const Nv12Tap &ty)
{
	const uint8_t *r0 = source + ty.i0 * stride;
	const uint8_t *r1 = source + ty.i1 * stride;
	for (int64_t x = 0; x < row_bytes; x += kCacheLine) {
		__builtin_prefetch(r0 + x);
		if (ty.f != 0)
			__builtin_prefetch(r1 + x);
	}
}

// A destination row whose whole weight falls on its second source row is that row alone: the
// same bytes, without reading the first.
Nv12Tap row_tap(Nv12TapRule rule, float scale, int64_t y, int64_t source_rows)
{
	const Nv12Tap t = nv12_tap(rule, scale, y, source_rows);
	return t.f == 16 ? Nv12Tap{t.i1, t.i1, 0} : t;
}

// Consecutive destination rows often share a source row (the second of one is the first of the
// next on downscales under 2:1), whose sums the plan keeps when it has room.
void blend_plane(const RowPlan &plan, const Nv12Window &w, const uint8_t *source,
                 int64_t source_rows, uint8_t *dest, int64_t row_bytes, int64_t rows,
                 Nv12TapRule rule, float row_scale)
{
	int64_t kept = -1;
	for (int64_t y = 0; y < rows; y++) {
		const Nv12Tap ty = row_tap(rule, row_scale, y, source_rows);
		if (y + kRowsAhead < rows)
			request_rows(source, w.stride, w.width,
			             row_tap(rule, row_scale, y + kRowsAhead, source_rows));
		kept = plan.blend(source + ty.i0 * w.stride, source + ty.i1 * w.stride, ty,
		                  kept == ty.i0, dest + y * row_bytes);
	}
}

} // namespace

bool nv12_blend_vector(const Nv12Window &w, const Nv12Destination &d, Nv12TapRule rule, void *work)
{
	const float xs = nv12_scale_factor(w.width, d.width);
	const float ys = nv12_scale_factor(w.height, d.height);
	uint8_t *plans = static_cast<uint8_t *>(work);
	RowPlan luma(plans, d.width);
	RowPlan chroma(plans + luma.bytes(), 2 * (d.width / 2));
	const int64_t work_bytes = (int64_t)nv12_scale_work_bytes(d.width, d.height);
	const int64_t plan_bytes = luma.bytes() + chroma.bytes();
	if (plan_bytes > work_bytes)
		return false;
	if (!luma.build({rule, xs, w.width, 1}, w.width) ||
	    !chroma.build({rule, xs, w.width / 2, 2}, 2 * (w.width / 2)))
		return false;
	// The planes take turns with one row of kept sums, placed after the plans where it fits.
	const uintptr_t after = (uintptr_t)(plans + plan_bytes);
	const int64_t pad =
	        (int64_t)((alignof(uint16_t) - after % alignof(uint16_t)) % alignof(uint16_t));
	const int64_t cache_bytes =
	        std::max(luma.groups(), chroma.groups()) * kOutputs * (int64_t)sizeof(uint16_t);
	if (plan_bytes + pad + cache_bytes <= work_bytes) {
		uint16_t *cache = reinterpret_cast<uint16_t *>(plans + plan_bytes + pad);
		luma.keep_sums_in(cache);
		chroma.keep_sums_in(cache);
	}
	blend_plane(luma, w, w.luma, w.height, d.luma, d.width, d.height, rule, ys);
	blend_plane(chroma, w, w.chroma, w.height / 2, d.chroma, d.width, d.height / 2, rule, ys);
	return true;
}

} // namespace vov::video
