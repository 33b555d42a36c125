// The vector 3x3 extremum walks down bands of rows one vector column at a time: each source row
// of the band gives its horizontal extremum once (three loads) and stays in a register for the
// three output rows that need it, and two output rows share the extremum of their two middle
// rows. The engine's form moves every row through its bordered copy and a ring of row results,
// about twice the loads and stores per output vector.
#include "common_vez/imgproc/extremum3x3.h"

#include <algorithm>

#include "common_vez/core/vez2.h"
#include "common_vez/imgproc/morph_filters.h"
#include "vez/imgproc.hpp"

namespace vez {

namespace {

constexpr int kVector = (int)v2::kBytes;
// Rows of a band: its source rows (two more) stay in the first-level cache across its columns.
constexpr int kBandRows = 16;

template <class VOp>
struct Band {
	const uchar *src;
	size_t sstep;
	uchar *dst;
	size_t dstep;
	int rows, cn;

	const uchar *row(int y) const { return src + (size_t)std::clamp(y, 0, rows - 1) * sstep; }

	v2::V16u8 across(int y, int x) const
	{
		const VOp op;
		const uchar *p = row(y) + x;
		return op(op(v2::load_u8(p - cn), v2::load_u8(p)), v2::load_u8(p + cn));
	}

	// Output rows y0 .. y0 + n - 1 of the vector column starting at byte x.
	void column(int y0, int n, int x) const
	{
		const VOp op;
		v2::V16u8 above = across(y0 - 1, x), at = across(y0, x);
		uchar *out = dst + (size_t)y0 * dstep + x;
		int i = 0;
		for (; i + 2 <= n; i += 2, out += 2 * dstep) {
			const v2::V16u8 below = across(y0 + i + 1, x), next = across(y0 + i + 2, x);
			const v2::V16u8 middle = op(at, below);
			v2::store(op(above, middle), out);
			v2::store(op(middle, next), out + dstep);
			above = below;
			at = next;
		}
		if (i < n)
			v2::store(op(op(above, at), across(y0 + i + 1, x)), out);
	}
};

// The first and last pixel's bytes of every row, where a side of the window lies outside.
template <class Op>
void edgeBytes(const uchar *src, size_t sstep, uchar *dst, size_t dstep, int rows, int rowBytes,
               int cn)
{
	const Op op;
	auto pixel = [&](int y, int b) {
		uchar best = src[(size_t)y * sstep + b];
		for (int sy = std::max(y - 1, 0); sy <= std::min(y + 1, rows - 1); sy++)
			for (int sx = std::max(b - cn, b % cn);
			     sx <= std::min(b + cn, rowBytes - 1); sx += cn)
				best = op(best, src[(size_t)sy * sstep + sx]);
		dst[(size_t)y * dstep + b] = best;
	};
	for (int y = 0; y < rows; y++)
		for (int c = 0; c < cn; c++) {
			pixel(y, c);
			pixel(y, rowBytes - cn + c);
		}
}

template <class VOp, class Op>
void extremum(const uchar *src, size_t sstep, uchar *dst, size_t dstep, int rows, int rowBytes,
              int cn)
{
	const Band<VOp> band{src, sstep, dst, dstep, rows, cn};
	const int end = rowBytes - cn; // the last pixel's bytes are edge bytes
	for (int y0 = 0; y0 < rows; y0 += kBandRows) {
		const int n = std::min(kBandRows, rows - y0);
		int x = cn;
		for (; x + kVector <= end; x += kVector)
			band.column(y0, n, x);
		if (x < end)
			band.column(y0, n, end - kVector);
	}
	edgeBytes<Op>(src, sstep, dst, dstep, rows, rowBytes, cn);
}

} // namespace

int extremum3x3MinBytes(int cn)
{
	return kVector + 2 * cn;
}

void extremum3x3(int op, const uchar *src, size_t sstep, uchar *dst, size_t dstep, int rows,
                 int rowBytes, int cn)
{
	if (op == MORPH_ERODE)
		extremum<VMin8u, MinOp<uchar>>(src, sstep, dst, dstep, rows, rowBytes, cn);
	else
		extremum<VMax8u, MaxOp<uchar>>(src, sstep, dst, dstep, rows, rowBytes, cn);
}

} // namespace vez
