// The fixed 3x3 mean of 8-bit single-channel images: every pixel becomes the sum of its 3x3
// neighbourhood divided by 9 (remainder dropped), coordinates outside the image replaced by the
// nearest edge. The scalar kernel is the reference; the vector kernel gives the same bytes.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <vector>

#include "vez/types.hpp"

namespace vez {

// Steps are in bytes (an element is a byte); rows >= 1, cols >= 1. src and dst may be the same
// image.
void mean3x3Scalar(const uchar *src, uchar *dst, size_t sstep, size_t dstep, int rows, int cols);
void mean3x3Vector(const uchar *src, uchar *dst, size_t sstep, size_t dstep, int rows, int cols);

// One output pixel, column x of a row of cols, from the source rows above, at and below it.
inline uchar mean3x3Pixel(const uchar *above, const uchar *at, const uchar *below, int x, int cols)
{
	const int l = x > 0 ? x - 1 : 0, r = x + 1 < cols ? x + 1 : cols - 1;
	const int sum = above[l] + above[x] + above[r] + at[l] + at[x] + at[r] + below[l] +
	                below[x] + below[r];
	return (uchar)(sum / 9);
}

// One output row from the source rows above, at and below it.
void mean3x3RowScalar(const uchar *above, const uchar *at, const uchar *below, uchar *dst,
                      int cols);

// Calls row(above, at, below, dst) for every output row, the source rows replicated past the top
// and bottom. When dst overlaps src, the source rows still needed are read from copies: a ring of
// three rows when every output row lies at or before the source rows it no longer needs (the
// image in place), else a copy of the whole source.
template <class RowKernel>
void forEachMeanRow(const uchar *src, uchar *dst, size_t sstep, size_t dstep, int rows, int cols,
                    RowKernel &&row)
{
	const size_t width = (size_t)cols;
	const uchar *srcEnd = src + (size_t)(rows - 1) * sstep + width;
	const uchar *dstEnd = dst + (size_t)(rows - 1) * dstep + width;
	auto sourceRow = [rows](int y) { return std::clamp(y, 0, rows - 1); };
	if (!(src < dstEnd && dst < srcEnd)) {
		for (int y = 0; y < rows; y++)
			row(src + sourceRow(y - 1) * sstep, src + (size_t)y * sstep,
			    src + sourceRow(y + 1) * sstep, dst + (size_t)y * dstep);
		return;
	}
	if (!(dst <= src && dstep <= sstep)) {
		std::vector<uchar> whole((size_t)rows * width);
		for (int y = 0; y < rows; y++)
			std::memcpy(&whole[(size_t)y * width], src + (size_t)y * sstep, width);
		forEachMeanRow(whole.data(), dst, width, dstep, rows, cols, row);
		return;
	}
	std::vector<uchar> ring(3 * width);
	auto slot = [&](int y) { return &ring[(size_t)(sourceRow(y) % 3) * width]; };
	std::memcpy(slot(0), src, width);
	for (int y = 0; y < rows; y++) {
		if (y + 1 < rows)
			std::memcpy(slot(y + 1), src + (size_t)(y + 1) * sstep, width);
		row(slot(y - 1), slot(y), slot(y + 1), dst + (size_t)y * dstep);
	}
}

} // namespace vez
