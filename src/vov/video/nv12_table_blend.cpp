#include "src/vov/video/nv12_table_blend.h"

#include <cstring>

namespace {

// A 16-bit table in the caller's buffer, which need not be aligned for 16-bit access.
class Table16 {
public:
	explicit Table16(uint8_t *bytes) : bytes_(bytes) {}
	void set(int64_t i, int64_t value)
	{
		const uint16_t v = (uint16_t)value;
		std::memcpy(bytes_ + 2 * i, &v, sizeof(v));
	}
	uint32_t operator[](int64_t i) const
	{
		uint16_t v;
		std::memcpy(&v, bytes_ + 2 * i, sizeof(v));
		return v;
	}

private:
	uint8_t *bytes_;
};

// The first sample and the weight of each destination column; the second sample is the next one
// unless the first is the last.
struct ColumnTables {
	Table16 first, weight;
	int64_t last;
	bool gather;     // every weight is 0: a column is its first sample
	int64_t spacing; // every first sample is spacing x the column (integer ratios), else 0

	void fill(Nv12TapRule rule, float scale, int64_t columns, int64_t samples)
	{
		last = samples - 1;
		gather = true;
		spacing = columns > 1 ? nv12_tap(rule, scale, 1, samples).i0 : 0;
		for (int64_t x = 0; x < columns; x++) {
			const Nv12Tap t = nv12_tap(rule, scale, x, samples);
			first.set(x, t.i0);
			weight.set(x, t.f);
			gather = gather && t.f == 0;
			if (t.i0 != spacing * x)
				spacing = 0;
		}
	}
	// The horizontal sum of column X from ROW, whose samples are STEP bytes apart.
	uint32_t sum(const uint8_t *row, int64_t x, int64_t step) const
	{
		const int64_t i0 = first[x];
		const int64_t i1 = i0 < last ? i0 + 1 : i0;
		return nv12_blend2(row[i0 * step], row[i1 * step], weight[x]);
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

	void run(const ColumnTables &cols, Nv12TapRule rule, float row_scale) const
	{
		const int64_t outputs = columns * kStep;
		int64_t kept = -1;
		for (int64_t y = 0; y < dest_rows; y++) {
			const Nv12Tap ty = nv12_tap(rule, row_scale, y, source_rows);
			const uint8_t *r0 = source + ty.i0 * stride;
			const uint8_t *r1 = source + ty.i1 * stride;
			uint8_t *out = dest + y * dest_row_bytes;
			if (ty.f == 0 && cols.gather) {
				gather(cols, r0, out);
				continue;
			}
			if (kept != ty.i0)
				horizontal(cols, r0, sums);
			if (ty.f == 0) {
				for (int64_t i = 0; i < outputs; i++)
					out[i] = nv12_blend_rows(sums[i], sums[i], 0);
				kept = ty.i0;
				continue;
			}
			// The first row's sums are read before the second row's take their place.
			for (int64_t x = 0; x < columns; x++) {
				for (int64_t c = 0; c < kStep; c++) {
					const int64_t i = x * kStep + c;
					const uint32_t h1 = cols.sum(r1 + c, x, kStep);
					out[i] = nv12_blend_rows(sums[i], h1, ty.f);
					sums[i] = (uint16_t)h1;
				}
			}
			kept = ty.i1;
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
			std::memcpy(out + x * kStep, row + cols.first[x] * kStep, kStep);
	}

	void horizontal(const ColumnTables &cols, const uint8_t *row, uint16_t *to) const
	{
		for (int64_t x = 0; x < columns; x++)
			for (int64_t c = 0; c < kStep; c++)
				to[x * kStep + c] = (uint16_t)cols.sum(row + c, x, kStep);
	}
};

} // namespace

void nv12_blend_tables(const Nv12Window &w, const Nv12Destination &d, Nv12TapRule rule, void *work)
{
	const float xs = nv12_scale_factor(w.width, d.width);
	const float ys = nv12_scale_factor(w.height, d.height);
	// Luma's two tables, chroma's two, then the kept sums: at most 8 x dstW + 1 bytes.
	uint8_t *tables = static_cast<uint8_t *>(work);
	const int64_t luma_table = 2 * d.width;
	const int64_t chroma_table = 2 * (d.width / 2);
	ColumnTables luma{Table16(tables), Table16(tables + luma_table), 0, false, 0};
	ColumnTables chroma{Table16(tables + 2 * luma_table),
	                    Table16(tables + 2 * luma_table + chroma_table), 0, false, 0};
	luma.fill(rule, xs, d.width, w.width);
	chroma.fill(rule, xs, d.width / 2, w.width / 2);
	uint8_t *after = tables + 2 * luma_table + 2 * chroma_table;
	uint16_t *sums = reinterpret_cast<uint16_t *>(after + (uintptr_t)after % 2);

	PlaneBlend<1>{w.luma, w.stride, w.height, d.luma, d.width, d.height, d.width, sums}.run(
	        luma, rule, ys);
	PlaneBlend<2>{w.chroma, w.stride,     w.height / 2, d.chroma,
	              d.width,  d.height / 2, d.width / 2,  sums}
	        .run(chroma, rule, ys);
}
