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

	void fill(Nv12TapRule rule, float scale, int64_t columns, int64_t samples)
	{
		last = samples - 1;
		for (int64_t x = 0; x < columns; x++) {
			const Nv12Tap t = nv12_tap(rule, scale, x, samples);
			first.set(x, t.i0);
			weight.set(x, t.f);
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
// (1 for luma, U and V for chroma).
struct PlaneBlend {
	const uint8_t *source;
	int64_t stride, source_rows;
	uint8_t *dest;
	int64_t dest_row_bytes, dest_rows;
	int64_t columns, step;

	void run(const ColumnTables &cols, Nv12TapRule rule, float row_scale) const
	{
		for (int64_t y = 0; y < dest_rows; y++) {
			const Nv12Tap ty = nv12_tap(rule, row_scale, y, source_rows);
			const uint8_t *r0 = source + ty.i0 * stride;
			const uint8_t *r1 = source + ty.i1 * stride;
			uint8_t *out = dest + y * dest_row_bytes;
			for (int64_t x = 0; x < columns; x++) {
				for (int64_t c = 0; c < step; c++) {
					const uint32_t h0 = cols.sum(r0 + c, x, step);
					const uint32_t h1 = ty.f ? cols.sum(r1 + c, x, step) : h0;
					out[x * step + c] = nv12_blend_rows(h0, h1, ty.f);
				}
			}
		}
	}
};

} // namespace

void nv12_blend_tables(const Nv12Window &w, const Nv12Destination &d, Nv12TapRule rule, void *work)
{
	const float xs = nv12_scale_factor(w.width, d.width);
	const float ys = nv12_scale_factor(w.height, d.height);
	uint8_t *tables = static_cast<uint8_t *>(work);
	const int64_t table_bytes = 2 * d.width;
	ColumnTables luma{Table16(tables), Table16(tables + table_bytes), 0};
	ColumnTables chroma{Table16(tables + 2 * table_bytes), Table16(tables + 3 * table_bytes),
	                    0};
	luma.fill(rule, xs, d.width, w.width);
	chroma.fill(rule, xs, d.width / 2, w.width / 2);

	PlaneBlend{w.luma, w.stride, w.height, d.luma, d.width, d.height, d.width, 1}.run(luma,
	                                                                                  rule, ys);
	PlaneBlend{w.chroma, w.stride,     w.height / 2, d.chroma,
	           d.width,  d.height / 2, d.width / 2,  2}
	        .run(chroma, rule, ys);
}
