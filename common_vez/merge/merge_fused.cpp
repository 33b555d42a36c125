// The merge-move kernels run the whole sequence row by row in one pass down the frame: each source
// row is read once into a ring of thresholded rows, the first square's result goes into a second
// ring, and an output row is written as soon as the first square's rows below it exist. Squares
// are separable, so each runs as a vertical pass over its ring followed by a horizontal pass over
// one padded line. A destination row is written only after the last read of the same source row,
// which lets dst be a source.
#include <algorithm>
#include <cstdint>

#include "common_vez/core/vez2.h"
#include "common_vez/merge/merge_fused.h"
#include "vez/inline_buffer.hpp"

namespace vez {

namespace {

constexpr size_t kVector = v2::kBytes;
// The widest square's radius: the padded line holds this many bytes on each side of a row.
constexpr int kMaxRadius = 2;

struct MinOp {
	static constexpr uchar kNeverWins = 255;
	static uchar byte(uchar a, uchar b) { return std::min(a, b); }
	static v2::V16u8 vector(v2::V16u8 a, v2::V16u8 b) { return v2::min(a, b); }
};

struct MaxOp {
	static constexpr uchar kNeverWins = 0;
	static uchar byte(uchar a, uchar b) { return std::max(a, b); }
	static v2::V16u8 vector(v2::V16u8 a, v2::V16u8 b) { return v2::max(a, b); }
};

// out = (|a - b| > thresh) ? maxval : 0, unsigned.
void thresholdedDifference(const uchar *a, const uchar *b, uchar *out, size_t cols, uchar thresh,
                           uchar maxval)
{
	const v2::V16u8 vt = v2::splat_u8(thresh), vm = v2::splat_u8(maxval);
	size_t x = 0;
	for (; x + kVector <= cols; x += kVector) {
		const v2::V16u8 d = v2::absdiff(v2::load_u8(a + x), v2::load_u8(b + x));
		v2::store(v2::keep_where(v2::cmpgt(d, vt), vm), out + x);
	}
	for (; x < cols; x++) {
		const int d = a[x] > b[x] ? a[x] - b[x] : b[x] - a[x];
		out[x] = d > thresh ? maxval : 0;
	}
}

// out[x] = Op over rows[0..N)[x].
template <class Op, int N>
void verticalPass(const uchar *const *rows, uchar *out, size_t cols)
{
	size_t x = 0;
	for (; x + kVector <= cols; x += kVector) {
		v2::V16u8 acc = v2::load_u8(rows[0] + x);
		for (int k = 1; k < N; k++)
			acc = Op::vector(acc, v2::load_u8(rows[k] + x));
		v2::store(acc, out + x);
	}
	for (; x < cols; x++) {
		uchar acc = rows[0][x];
		for (int k = 1; k < N; k++)
			acc = Op::byte(acc, rows[k][x]);
		out[x] = acc;
	}
}

// out[x] = Op over line[x - R .. x + R]; line has R readable bytes on each side.
template <class Op, int R>
void horizontalPass(const uchar *line, uchar *out, size_t cols)
{
	size_t x = 0;
	for (; x + kVector <= cols; x += kVector) {
		const uchar *p = line + x;
		v2::V16u8 acc = v2::load_u8(p - R);
		for (int k = 1 - R; k <= R; k++)
			acc = Op::vector(acc, v2::load_u8(p + k));
		v2::store(acc, out + x);
	}
	for (; x < cols; x++) {
		const uchar *p = line + x;
		uchar acc = p[-R];
		for (int k = 1 - R; k <= R; k++)
			acc = Op::byte(acc, p[k]);
		out[x] = acc;
	}
}

// One square of radius R on the rows around y of a ring (rows outside the frame are left out by
// repeating the nearest one, which never changes a minimum or maximum), written to out.
template <class Op, int R>
void squareRow(uchar *const *ring, int y, int rows, uchar *padded, uchar *out, size_t cols)
{
	constexpr int kRows = 2 * R + 1;
	const uchar *window[kRows];
	for (int k = -R; k <= R; k++)
		window[k + R] = ring[std::clamp(y + k, 0, rows - 1) % kRows];
	std::fill(padded - kMaxRadius, padded, Op::kNeverWins);
	std::fill(padded + cols, padded + cols + kMaxRadius, Op::kNeverWins);
	verticalPass<Op, kRows>(window, padded, cols);
	horizontalPass<Op, R>(padded, out, cols);
}

template <class First, int R1, class Second, int R2>
void mergeRows(const uchar *src1, const uchar *src2, uchar *dst, int thresh, int maxval,
               size_t step1, size_t step2, size_t dstStep, const Size *size)
{
	constexpr int kThresholdedRows = 2 * R1 + 1, kFirstRows = 2 * R2 + 1;
	const int rows = size->height;
	if (rows <= 0 || size->width <= 0)
		return;
	const size_t cols = (size_t)size->width;
	// Both rings and the padded line; a sum beyond the address space asks for SIZE_MAX bytes,
	// which the allocation refuses by throwing, so the program stops.
	const uint64_t bytes =
	        (uint64_t)(kThresholdedRows + kFirstRows + 1) * cols + 2 * kMaxRadius;
	InlineBuffer<uchar> work(bytes <= SIZE_MAX ? (size_t)bytes : SIZE_MAX);
	uchar *thresholded[kThresholdedRows], *first[kFirstRows];
	for (int i = 0; i < kThresholdedRows; i++)
		thresholded[i] = work.ptr + (size_t)i * cols;
	for (int i = 0; i < kFirstRows; i++)
		first[i] = work.ptr + (size_t)(kThresholdedRows + i) * cols;
	uchar *padded = work.ptr + (size_t)(kThresholdedRows + kFirstRows) * cols + kMaxRadius;

	int read = 0;
	for (int y = 0; y < rows; y++) {
		for (; read < rows && read <= y + R1; read++)
			thresholdedDifference(src1 + (size_t)read * step1,
			                      src2 + (size_t)read * step2,
			                      thresholded[read % kThresholdedRows], cols,
			                      (uchar)thresh, (uchar)maxval);
		squareRow<First, R1>(thresholded, y, rows, padded, first[y % kFirstRows], cols);
		if (y >= R2)
			squareRow<Second, R2>(first, y - R2, rows, padded,
			                      dst + (size_t)(y - R2) * dstStep, cols);
	}
	for (int y = std::max(rows - R2, 0); y < rows; y++)
		squareRow<Second, R2>(first, y, rows, padded, dst + (size_t)y * dstStep, cols);
}

} // namespace

void MergeErode2Dilate1_8u(const uchar *src1, const uchar *src2, uchar *dst, int thresh, int maxval,
                           size_t step1, size_t step2, size_t dstStep, const Size *size)
{
	mergeRows<MinOp, 2, MaxOp, 1>(src1, src2, dst, thresh, maxval, step1, step2, dstStep, size);
}

void MergeErode1Dilate2_8u(const uchar *src1, const uchar *src2, uchar *dst, int thresh, int maxval,
                           size_t step1, size_t step2, size_t dstStep, const Size *size)
{
	mergeRows<MinOp, 1, MaxOp, 2>(src1, src2, dst, thresh, maxval, step1, step2, dstStep, size);
}

void MergeDilate2Erode1_8u(const uchar *src1, const uchar *src2, uchar *dst, int thresh, int maxval,
                           size_t step1, size_t step2, size_t dstStep, const Size *size)
{
	mergeRows<MaxOp, 2, MinOp, 1>(src1, src2, dst, thresh, maxval, step1, step2, dstStep, size);
}

void MergeDilate1Erode2_8u(const uchar *src1, const uchar *src2, uchar *dst, int thresh, int maxval,
                           size_t step1, size_t step2, size_t dstStep, const Size *size)
{
	mergeRows<MaxOp, 1, MinOp, 2>(src1, src2, dst, thresh, maxval, step1, step2, dstStep, size);
}

} // namespace vez
