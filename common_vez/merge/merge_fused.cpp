// The merge-move kernels run the whole sequence row by row in one pass down the frame: each source
// row is read once into a ring of thresholded rows, the first square's result goes into a second
// ring, and an output row is written as soon as the first square's rows below it exist. Squares
// are separable, so each runs as a vertical pass over its ring followed by a horizontal pass over
// a padded line. A ring's newest row is made in the sweep that needs it (the thresholded row in the
// first square's vertical pass, the first square's row in the second's), so each output row costs
// three sweeps. A destination row is written only after the last read of the same source row,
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

// maxval where |a - b| > thresh, else 0: the difference less thresh, saturated at 0, is non-zero
// exactly there.
v2::V16u8 thresholdedAt(const uchar *a, const uchar *b, v2::V16u8 thresh, v2::V16u8 maxval)
{
	return v2::keep_where(v2::subs(v2::absdiff(v2::load_u8(a), v2::load_u8(b)), thresh),
	                      maxval);
}

// out = (|a - b| > thresh) ? maxval : 0, unsigned.
void thresholdedDifference(const uchar *a, const uchar *b, uchar *out, size_t cols, uchar thresh,
                           uchar maxval)
{
	const v2::V16u8 vt = v2::splat_u8(thresh), vm = v2::splat_u8(maxval);
	size_t x = 0;
	for (; x + kVector <= cols; x += kVector) {
		v2::store(thresholdedAt(a + x, b + x, vt, vm), out + x);
	}
	for (; x < cols; x++) {
		const int d = a[x] > b[x] ? a[x] - b[x] : b[x] - a[x];
		out[x] = d > thresh ? maxval : 0;
	}
}

// Op over N rows at x.
template <class Op, int N>
v2::V16u8 columnAt(const uchar *const *rows, v2::V16u8 acc, size_t x)
{
	for (int k = 0; k < N; k++)
		acc = Op::vector(acc, v2::load_u8(rows[k] + x));
	return acc;
}

template <class Op, int N>
uchar columnByteAt(const uchar *const *rows, uchar acc, size_t x)
{
	for (int k = 0; k < N; k++)
		acc = Op::byte(acc, rows[k][x]);
	return acc;
}

// Op over p[-R .. R].
template <class Op, int R>
v2::V16u8 rowAt(const uchar *p)
{
	v2::V16u8 acc = v2::load_u8(p - R);
	for (int k = 1 - R; k <= R; k++)
		acc = Op::vector(acc, v2::load_u8(p + k));
	return acc;
}

template <class Op, int R>
uchar rowByteAt(const uchar *p)
{
	uchar acc = p[-R];
	for (int k = 1 - R; k <= R; k++)
		acc = Op::byte(acc, p[k]);
	return acc;
}

// out[x] = Op over rows[0..N)[x].
template <class Op, int N>
void verticalPass(const uchar *const *rows, uchar *out, size_t cols)
{
	size_t x = 0;
	for (; x + kVector <= cols; x += kVector)
		v2::store(columnAt<Op, N - 1>(rows + 1, v2::load_u8(rows[0] + x), x), out + x);
	for (; x < cols; x++)
		out[x] = columnByteAt<Op, N - 1>(rows + 1, rows[0][x], x);
}

// out[x] = Op over line[x - R .. x + R]; line has R readable bytes on each side.
template <class Op, int R>
void horizontalPass(const uchar *line, uchar *out, size_t cols)
{
	size_t x = 0;
	for (; x + kVector <= cols; x += kVector)
		v2::store(rowAt<Op, R>(line + x), out + x);
	for (; x < cols; x++)
		out[x] = rowByteAt<Op, R>(line + x);
}

// The newest row of a vertical pass is the thresholded difference of the source rows a and b:
// it is stored into its ring row fresh and joins the N - 1 older rows from the register, so the
// sources are read and the ring written in the same sweep that writes out.
template <class Op, int N>
void thresholdedVerticalPass(const uchar *a, const uchar *b, uchar *fresh,
                             const uchar *const *older, uchar *out, size_t cols, uchar thresh,
                             uchar maxval)
{
	const v2::V16u8 vt = v2::splat_u8(thresh), vm = v2::splat_u8(maxval);
	size_t x = 0;
	for (; x + kVector <= cols; x += kVector) {
		const v2::V16u8 t = thresholdedAt(a + x, b + x, vt, vm);
		v2::store(t, fresh + x);
		v2::store(columnAt<Op, N - 1>(older, t, x), out + x);
	}
	for (; x < cols; x++) {
		const int d = a[x] > b[x] ? a[x] - b[x] : b[x] - a[x];
		const uchar t = d > thresh ? maxval : 0;
		fresh[x] = t;
		out[x] = columnByteAt<Op, N - 1>(older, t, x);
	}
}

// The newest row of the second square's vertical pass is the first square's horizontal pass over
// line: stored into its ring row fresh and joined to the N - 1 older rows from the register.
template <class First, int R, class Second, int N>
void horizontalThenVerticalPass(const uchar *line, uchar *fresh, const uchar *const *older,
                                uchar *out, size_t cols)
{
	size_t x = 0;
	for (; x + kVector <= cols; x += kVector) {
		const v2::V16u8 f = rowAt<First, R>(line + x);
		v2::store(f, fresh + x);
		v2::store(columnAt<Second, N - 1>(older, f, x), out + x);
	}
	for (; x < cols; x++) {
		const uchar f = rowByteAt<First, R>(line + x);
		fresh[x] = f;
		out[x] = columnByteAt<Second, N - 1>(older, f, x);
	}
}

// The ring rows around y, oldest first (rows outside the frame are left out by repeating the
// nearest one, which never changes a minimum or maximum).
template <int R>
void windowOf(uchar *const *ring, int y, int rows, const uchar **window)
{
	for (int k = -R; k <= R; k++)
		window[k + R] = ring[std::clamp(y + k, 0, rows - 1) % (2 * R + 1)];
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
	const size_t line = cols + 2 * kMaxRadius;
	// Both rings and two padded lines (one per square's vertical result); a sum beyond the
	// address space asks for SIZE_MAX bytes, which the allocation refuses by throwing, so the
	// program stops.
	const uint64_t bytes =
	        (uint64_t)(kThresholdedRows + kFirstRows) * cols + 2 * (uint64_t)line;
	InlineBuffer<uchar> work(bytes <= SIZE_MAX ? (size_t)bytes : SIZE_MAX);
	uchar *thresholded[kThresholdedRows], *first[kFirstRows];
	for (int i = 0; i < kThresholdedRows; i++)
		thresholded[i] = work.ptr + (size_t)i * cols;
	for (int i = 0; i < kFirstRows; i++)
		first[i] = work.ptr + (size_t)(kThresholdedRows + i) * cols;
	uchar *firstLine = work.ptr + (size_t)(kThresholdedRows + kFirstRows) * cols + kMaxRadius;
	uchar *secondLine = firstLine + line;
	std::fill(firstLine - kMaxRadius, firstLine, First::kNeverWins);
	std::fill(firstLine + cols, firstLine + cols + kMaxRadius, First::kNeverWins);
	std::fill(secondLine - kMaxRadius, secondLine, Second::kNeverWins);
	std::fill(secondLine + cols, secondLine + cols + kMaxRadius, Second::kNeverWins);

	for (int n = 0; n < std::min(R1, rows); n++)
		thresholdedDifference(src1 + (size_t)n * step1, src2 + (size_t)n * step2,
		                      thresholded[n], cols, (uchar)thresh, (uchar)maxval);
	const uchar *window1[kThresholdedRows], *window2[kFirstRows];
	for (int y = 0; y < rows; y++) {
		windowOf<R1>(thresholded, y, rows, window1);
		const int fresh = y + R1;
		if (fresh < rows)
			thresholdedVerticalPass<First, kThresholdedRows>(
			        src1 + (size_t)fresh * step1, src2 + (size_t)fresh * step2,
			        thresholded[fresh % kThresholdedRows], window1, firstLine, cols,
			        (uchar)thresh, (uchar)maxval);
		else
			verticalPass<First, kThresholdedRows>(window1, firstLine, cols);
		if (y < R2) {
			horizontalPass<First, R1>(firstLine, first[y % kFirstRows], cols);
			continue;
		}
		// Output row y - R2 has row y as its lowest: every source row it covers is read.
		windowOf<R2>(first, y - R2, rows, window2);
		horizontalThenVerticalPass<First, R1, Second, kFirstRows>(
		        firstLine, first[y % kFirstRows], window2, secondLine, cols);
		horizontalPass<Second, R2>(secondLine, dst + (size_t)(y - R2) * dstStep, cols);
	}
	for (int y = std::max(rows - R2, 0); y < rows; y++) {
		windowOf<R2>(first, y, rows, window2);
		verticalPass<Second, kFirstRows>(window2, secondLine, cols);
		horizontalPass<Second, R2>(secondLine, dst + (size_t)y * dstStep, cols);
	}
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
