#include "src/vov/video/scale/nv12_table_blend.h"

#include <algorithm>
#include <cstring>

namespace vov::video {

namespace {

// One packed entry per destination column, so the horizontal pass loads one word per column: the
// byte offset of its first sample in the row, and above it the weight of the second sample, which
// always lies kStep bytes further on. A column whose first sample is the last one blends the one
// before it at weight 16, the same sum without reading past the row.
constexpr int kWeightShift = 27;
constexpr uint32_t kOffsetMask = (1u << kWeightShift) - 1;

// Columns that repeat every two columns three samples further on with the same weights, as at
// the camera's 1.5:1. A period's two sums are then one weight matrix over the four samples from its
// start: loads at constant offsets, which the compiler turns into vector multiplies where the
// per-column loop loads two bytes at an irregular offset for every output. (At 4:3 the same form
// was slower on U/V pairs and barely faster on luma.)
struct Period {
	static constexpr int kColumns = 2, kSamples = 3;
	int64_t covered = 0; // the columns from 0 that whole periods cover; 0: none
	uint16_t weights[kColumns][kSamples + 1] = {};

	// Takes the period if ENTRIES repeat with it up to the row's last period. Only periods
	// whose every sample, including the one after the period that a zero weight multiplies,
	// lies in the row are covered.
	void find(const uint32_t *entries, int64_t count, int64_t row_samples, int64_t step)
	{
		if (count < 2 * kColumns)
			return;
		uint16_t w[kColumns][kSamples + 1] = {};
		for (int k = 0; k < kColumns; k++) {
			const int64_t first = (int64_t)(entries[k] & kOffsetMask) / step;
			const uint16_t f = (uint16_t)(entries[k] >> kWeightShift);
			if (first + 1 > kSamples)
				return;
			w[k][first] = (uint16_t)(16 - f);
			w[k][first + 1] = f;
		}
		int64_t x = kColumns;
		while (x < count &&
		       entries[x] == entries[x - kColumns] + (uint32_t)(kSamples * step))
			x++;
		if (x < count - kColumns)
			return;
		covered = std::min(x / kColumns, (row_samples - 1) / kSamples) * kColumns;
		std::memcpy(weights, w, sizeof(w));
	}
};

struct ColumnTables {
	uint32_t *entries;
	bool gather;     // every column is its first sample alone; the weights are 0
	int64_t spacing; // every first sample is spacing x the column (integer ratios), else 0
	Period period;

	void fill(Nv12TapRule rule, float scale, int64_t columns, int64_t samples, int64_t step)
	{
		gather = true;
		spacing = columns > 1 ? nv12_tap(rule, scale, 1, samples).i0 : 0;
		for (int64_t x = 0; x < columns; x++) {
			const Nv12Tap t = nv12_tap(rule, scale, x, samples);
			gather = gather && (t.f == 0 || t.i1 == t.i0);
			if (t.i0 != spacing * x)
				spacing = 0;
			// The last sample: the one before it at weight 16, or alone if it is
			// the only one (a window two pixels wide, seen as chroma pairs).
			const bool last = t.i1 == t.i0;
			const int64_t i0 = last && t.i0 > 0 ? t.i0 - 1 : t.i0;
			const uint32_t f = last ? (t.i0 > 0 ? 16 : 0) : t.f;
			entries[x] = (uint32_t)(i0 * step) | f << kWeightShift;
		}
		if (!gather) {
			period.find(entries, columns, samples, step);
			return;
		}
		// Every weight is 0 or stands for a last sample: each column becomes its sample.
		for (int64_t x = 0; x < columns; x++) {
			const uint32_t e = entries[x];
			entries[x] =
			        (e & kOffsetMask) + (e >> kWeightShift == 16 ? (uint32_t)step : 0);
		}
	}
};

// Blends the destination rows of one plane: COLUMNS samples per row, each of STEP interleaved bytes
// (kStep: 1 for luma, U and V for chroma). Consecutive destination rows often share a source row
// (the second of one is the first of the next on downscales under 2:1), so the horizontal sums of
// the last row used are kept in SUMS, one per output byte.
template <int64_t kStep>
struct PlaneBlend {
	const uint8_t *source;
	int64_t stride, source_rows;
	uint8_t *dest;
	int64_t dest_row_bytes, dest_rows;
	int64_t columns;
	uint16_t *sums;

	// The second row's sums are made a stack buffer at a time, so the vertical blend runs over
	// plain arrays. Every chunk starts on a whole period.
	static constexpr int64_t kChunkColumns = 256;
	static_assert(kChunkColumns % Period::kColumns == 0);

	void run(const ColumnTables &cols, Nv12TapRule rule, float row_scale) const
	{
		if (cols.period.covered > 0)
			rows<true>(*this, cols, rule, row_scale);
		else
			rows<false>(*this, cols, rule, row_scale);
	}

	// Each kind of columns has its own loops out of line: inlined side by side, the periodic
	// kind's code made the 4:3 blend, which has no period, about 15% slower. The plane comes by
	// value, so its fields stay in registers: the output bytes' stores could alias them through
	// a pointer, which kept the gathers from being vectorised.
	template <bool kPeriodic>
	[[gnu::noinline]] static void rows(PlaneBlend plane, const ColumnTables &cols,
	                                   Nv12TapRule rule, float row_scale)
	{
		const int64_t outputs = plane.columns * kStep;
		int64_t kept = -1;
		for (int64_t y = 0; y < plane.dest_rows; y++) {
			const Nv12Tap ty = nv12_tap(rule, row_scale, y, plane.source_rows);
			const uint8_t *r0 = plane.source + ty.i0 * plane.stride;
			const uint8_t *r1 = plane.source + ty.i1 * plane.stride;
			uint8_t *out = plane.dest + y * plane.dest_row_bytes;
			if (ty.f == 0 && cols.gather) {
				plane.gather(cols, r0, out);
				continue;
			}
			if (kept != ty.i0)
				plane.horizontal<kPeriodic>(cols, r0, 0, plane.columns, plane.sums);
			if (ty.f == 0) {
				for (int64_t i = 0; i < outputs; i++)
					out[i] = nv12_blend_rows(plane.sums[i], plane.sums[i], 0);
				kept = ty.i0;
				continue;
			}
			for (int64_t x = 0; x < plane.columns; x += kChunkColumns) {
				const int64_t count = std::min(kChunkColumns, plane.columns - x);
				uint16_t next[kChunkColumns * kStep];
				plane.horizontal<kPeriodic>(cols, r1, x, count, next);
				vertical(plane.sums + x * kStep, next, out + x * kStep,
				         count * kStep, ty.f);
			}
			kept = ty.i1;
		}
	}

	// Blends the kept sums H0 with the next row's H1 into OUT, then keeps H1. The sum fits 16
	// bits (see nv12_blend2), so the compiler blends eight or more outputs per instruction.
	static void vertical(uint16_t *h0, const uint16_t *h1, uint8_t *out, int64_t n, uint32_t fy)
	{
		const uint16_t w0 = (uint16_t)(16 - fy), w1 = (uint16_t)fy;
		for (int64_t i = 0; i < n; i++) {
			out[i] = (uint8_t)((uint16_t)(w0 * h0[i] + w1 * h1[i]) >> 8);
			h0[i] = h1[i];
		}
	}

	// The camera's 2:1 and 3:1 take loops of constant spacing, which the compiler turns into
	// vector shuffles.
	template <int64_t kSpacing>
	void gather_every(const uint8_t *row, uint8_t *out) const
	{
		for (int64_t x = 0; x < columns; x++)
			for (int64_t c = 0; c < kStep; c++)
				out[x * kStep + c] = row[x * kSpacing * kStep + c];
	}

	void gather(const ColumnTables &cols, const uint8_t *row, uint8_t *out) const
	{
		if (cols.spacing == 2)
			return gather_every<2>(row, out);
		if (cols.spacing == 3)
			return gather_every<3>(row, out);
		for (int64_t x = 0; x < columns; x++)
			std::memcpy(out + x * kStep, row + (cols.entries[x] & kOffsetMask), kStep);
	}

	// The sums of the whole periods among COUNT columns from FIRST on (a period's first column)
	// into TO; returns the columns done.
	int64_t periodic_sums(const Period &period, const uint8_t *row, int64_t first,
	                      int64_t count, uint16_t *to) const
	{
		constexpr int kColumns = Period::kColumns, kSamples = Period::kSamples;
		if (first >= period.covered)
			return 0;
		const int64_t periods =
		        (std::min(first + count, period.covered) - first) / kColumns;
		const uint8_t *p = row + first / kColumns * kSamples * kStep;
		// Copied, so the compiler keeps them in registers rather than reload them after
		// each store.
		uint16_t w[kColumns][kSamples + 1];
		std::memcpy(w, period.weights, sizeof(w));
		for (int64_t j = 0; j < periods; j++, p += kSamples * kStep)
			for (int k = 0; k < kColumns; k++)
				for (int64_t c = 0; c < kStep; c++) {
					uint16_t sum = 0;
					for (int q = 0; q <= kSamples; q++)
						sum = (uint16_t)(sum + w[k][q] * p[q * kStep + c]);
					to[(j * kColumns + k) * kStep + c] = sum;
				}
		return periods * kColumns;
	}

	// The horizontal sums of COUNT columns from FIRST on, into TO.
	template <bool kPeriodic>
	void horizontal(const ColumnTables &cols, const uint8_t *row, int64_t first, int64_t count,
	                uint16_t *to) const
	{
		if constexpr (kPeriodic) {
			const int64_t periodic = periodic_sums(cols.period, row, first, count, to);
			to += periodic * kStep;
			first += periodic;
			count -= periodic;
		}
		const uint32_t *entries = cols.entries + first;
		if (cols.gather) {
			for (int64_t x = 0; x < count; x++)
				for (int64_t c = 0; c < kStep; c++)
					to[x * kStep + c] =
					        (uint16_t)(16 *
					                   row[(entries[x] & kOffsetMask) + c]);
			return;
		}
		for (int64_t x = 0; x < count; x++) {
			const uint32_t e = entries[x];
			const uint8_t *p = row + (e & kOffsetMask);
			const uint32_t f = e >> kWeightShift;
			for (int64_t c = 0; c < kStep; c++)
				to[x * kStep + c] = (uint16_t)nv12_blend2(p[c], p[c + kStep], f);
		}
	}
};

} // namespace

void nv12_blend_tables(const Nv12Window &w, const Nv12Destination &d, Nv12TapRule rule, void *work)
{
	const float xs = nv12_scale_factor(w.width, d.width);
	const float ys = nv12_scale_factor(w.height, d.height);
	// Luma's entries, chroma's, then the kept sums, from the first 4-byte boundary: at most
	// 3 + 4 x dstW + 4 x (dstW / 2) + 2 x dstW bytes, within 8 x (dstW + dstH).
	uint8_t *bytes = static_cast<uint8_t *>(work);
	uint32_t *tables = reinterpret_cast<uint32_t *>(bytes + (-(uintptr_t)bytes & 3));
	ColumnTables luma{tables, false, 0, {}};
	ColumnTables chroma{tables + d.width, false, 0, {}};
	luma.fill(rule, xs, d.width, w.width, 1);
	chroma.fill(rule, xs, d.width / 2, w.width / 2, 2);
	uint16_t *sums = reinterpret_cast<uint16_t *>(tables + d.width + d.width / 2);

	PlaneBlend<1>{w.luma, w.stride, w.height, d.luma, d.width, d.height, d.width, sums}.run(
	        luma, rule, ys);
	PlaneBlend<2>{w.chroma, w.stride,     w.height / 2, d.chroma,
	              d.width,  d.height / 2, d.width / 2,  sums}
	        .run(chroma, rule, ys);
}

} // namespace vov::video
