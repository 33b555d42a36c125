#include "src/vov/video/nv12_vector_blend.h"

#include <algorithm>
#include <cstring>

#include "common_vez/core/vez2.h"
#include "src/vov/video/nv12_scale.h"

namespace v2 = vez::v2;

namespace {

// A group is one vector of 16-bit sums: kOutputs destination bytes gathered from a window of two
// vectors of source bytes. Its plan is the gather pattern (first taps, then second taps), the
// weights in the same order, and the window's start in the source row.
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
			}
			const int64_t base = std::min(lowest, row_bytes - kReach);
			if (highest - base >= kReach)
				return false;
			const uint32_t start = (uint32_t)base;
			std::memcpy(plan + 2 * v2::kBytes, &start, sizeof(start));
			for (int64_t i = 0; i < count; i++) {
				plan[i] = (uint8_t)(taps[i].i0 - base);
				plan[kOutputs + i] = (uint8_t)(taps[i].i1 - base);
				plan[v2::kBytes + i] = (uint8_t)(16 - taps[i].f);
				plan[v2::kBytes + kOutputs + i] = (uint8_t)taps[i].f;
			}
		}
		return true;
	}

	// One destination row from source rows R0 and R1 with row weight FY.
	void blend(const uint8_t *r0, const uint8_t *r1, uint32_t fy, uint8_t *out) const
	{
		const v2::V8u16 w0 = v2::splat_u16((uint16_t)(16 - fy));
		const v2::V8u16 w1 = v2::splat_u16((uint16_t)fy);
		for (int64_t g = 0; g < groups_; g += 2) {
			const uint8_t *a = plans_ + g * kPlanBytes;
			const uint8_t *b = a + kPlanBytes;
			v2::V16u8 bytes;
			if (fy == 0) {
				bytes = v2::narrow_sat(v2::shift_right<4>(sums(r0, a)),
				                       v2::shift_right<4>(sums(r0, b)));
			} else {
				const auto vertical = [&](const uint8_t *plan) {
					return v2::shift_right<8>(
					        v2::adds(v2::mul_lo(sums(r0, plan), w0),
					                 v2::mul_lo(sums(r1, plan), w1)));
				};
				bytes = v2::narrow_sat(vertical(a), vertical(b));
			}
			const int64_t first = g * kOutputs;
			if (outputs_ - first >= (int64_t)v2::kBytes) {
				v2::store(bytes, out + first);
			} else {
				uint8_t tail[v2::kBytes];
				v2::store(bytes, tail);
				std::memcpy(out + first, tail, (size_t)(outputs_ - first));
			}
		}
	}

private:
	// The group's horizontal sums (16 - f) x P(i0) + f x P(i1), each at most 4080.
	static v2::V8u16 sums(const uint8_t *row, const uint8_t *plan)
	{
		uint32_t start;
		std::memcpy(&start, plan + 2 * v2::kBytes, sizeof(start));
		const uint8_t *window = row + start;
		const v2::V16u8 taps = v2::shuffle2(
		        v2::load_u8(window), v2::load_u8(window + v2::kBytes), v2::load_u8(plan));
		const v2::V16u8 weights = v2::load_u8(plan + v2::kBytes);
		return v2::adds(v2::mul_lo(v2::widen_lo(taps), v2::widen_lo(weights)),
		                v2::mul_lo(v2::widen_hi(taps), v2::widen_hi(weights)));
	}

	uint8_t *plans_;
	int64_t outputs_, groups_;
};

void blend_plane(const RowPlan &plan, const Nv12Window &w, const uint8_t *source,
                 int64_t source_rows, uint8_t *dest, int64_t row_bytes, int64_t rows,
                 Nv12TapRule rule, float row_scale)
{
	for (int64_t y = 0; y < rows; y++) {
		const Nv12Tap ty = nv12_tap(rule, row_scale, y, source_rows);
		plan.blend(source + ty.i0 * w.stride, source + ty.i1 * w.stride, ty.f,
		           dest + y * row_bytes);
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
	if (luma.bytes() + chroma.bytes() > (int64_t)nv12_scale_work_bytes(d.width, d.height))
		return false;
	if (!luma.build({rule, xs, w.width, 1}, w.width) ||
	    !chroma.build({rule, xs, w.width / 2, 2}, 2 * (w.width / 2)))
		return false;
	blend_plane(luma, w, w.luma, w.height, d.luma, d.width, d.height, rule, ys);
	blend_plane(chroma, w, w.chroma, w.height / 2, d.chroma, d.width, d.height / 2, rule, ys);
	return true;
}
