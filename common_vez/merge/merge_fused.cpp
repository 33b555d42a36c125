// The merge-move kernels run the whole sequence row by row in one pass down the frame: each source
// row is read once into a ring of thresholded rows, the first square's result goes into a second
// ring, and an output row is written as soon as the first square's rows below it exist. Squares
// are separable, so each runs as a vertical pass over its ring followed by a horizontal pass: the
// first square's over a padded line, the second's straight from the vertical pass's registers. A
// ring's newest row is made in the sweep that needs it (the thresholded row in the first square's
// vertical pass, the first square's row in the second's), so each output row costs two sweeps.
// Away from the frame's top and bottom two output rows go together, and the rows their vertical
// windows share are combined once for both. A destination row is written only after the last
// read of the same source row, which lets dst be a source.
#include <algorithm>
#include <array>
#include <cstdint>
#include <utility>

#include "common_vez/core/vez2.h"
#include "common_vez/merge/merge_fused.h"
#include "vez/inline_buffer.hpp"

namespace vez {

namespace {

constexpr size_t kVector = v2::kBytes;
// A padded line holds a whole vector on each side of its row: the one after the row's last whole
// vector, which the second square's horizontal pass loads, and the widest square's radius.
constexpr size_t kLinePad = kVector;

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

// The thresholded difference of two source rows: maxval where |a - b| > thresh, else 0. Less
// thresh, saturated at 0, the difference is non-zero exactly there.
struct Thresholded {
	Thresholded(const uchar *a, const uchar *b, uchar thresh, uchar maxval)
	        : a(a), b(b), thresh(thresh), maxval(maxval), vthresh(v2::splat_u8(thresh)),
	          vmaxval(v2::splat_u8(maxval))
	{}
	v2::V16u8 vector(size_t x) const
	{
		const v2::V16u8 d = v2::absdiff(v2::load_u8(a + x), v2::load_u8(b + x));
		return v2::keep_where(v2::subs(d, vthresh), vmaxval);
	}
	uchar byte(size_t x) const
	{
		const int d = a[x] > b[x] ? a[x] - b[x] : b[x] - a[x];
		return d > thresh ? maxval : 0;
	}

	const uchar *a, *b;
	uchar thresh, maxval;
	v2::V16u8 vthresh, vmaxval;
};

// Op over line[x - R .. x + R]; line has R readable bytes on each side.
template <class Op, int R>
uchar horizontalByte(const uchar *line, size_t x)
{
	uchar acc = line[x - R];
	for (int k = 1 - R; k <= R; k++)
		acc = Op::byte(acc, line[x + k]);
	return acc;
}

// Op over line[x - R .. x + R]; line has kLinePad readable bytes on each side. The line is in
// memory, so each neighbour is an unaligned load: that costs one instruction, where cutting it
// from the registers of the vectors around takes a shift and a copy, and the sweep that runs
// this pass is bound by the number of instructions it issues.
template <class Op, int R>
class Horizontal {
public:
	explicit Horizontal(const uchar *line) : line(line) {}
	v2::V16u8 vector(size_t x) const
	{
		v2::V16u8 acc = v2::load_u8(line + x);
		for (int k = 1; k <= R; k++)
			acc = Op::vector(Op::vector(acc, v2::load_u8(line + x - k)),
			                 v2::load_u8(line + x + k));
		return acc;
	}
	uchar byte(size_t x) const { return horizontalByte<Op, R>(line, x); }

private:
	const uchar *line;
};

// A window's row pointers copied into the pass's own array. Stores through byte pointers may
// alias anything the compiler cannot see is local, so it would reload every pointer of a window
// held elsewhere once per vector.
template <int N>
std::array<const uchar *, N> localRows(const uchar *const *rows)
{
	std::array<const uchar *, N> local;
	std::copy_n(rows, N, local.begin());
	return local;
}

// Op over N rows at x, starting from acc.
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

// A source gives its vectors in order, x stepping by kVector from 0, then the bytes of the tail.
template <class Source>
void storeRow(Source source, uchar *out, size_t cols)
{
	size_t x = 0;
	for (; x + kVector <= cols; x += kVector)
		v2::store(source.vector(x), out + x);
	for (; x < cols; x++)
		out[x] = source.byte(x);
}

// The vertical passes below are sources of kRows output rows at once, asked for in the same
// order as a source (vectors, then bytes).
template <int K>
using Vectors = std::array<v2::V16u8, K>;
template <int K>
using ByteColumn = std::array<uchar, K>;

// Op over a window of N ring rows.
template <class Op, int N>
class Columns {
public:
	static constexpr int kRows = 1;
	explicit Columns(const uchar *const *window) : rows(localRows<N>(window)) {}
	Vectors<1> vectors(size_t x) const
	{
		return {columnAt<Op, N - 1>(rows.data() + 1, v2::load_u8(rows[0] + x), x)};
	}
	ByteColumn<1> bytes(size_t x) const
	{
		return {columnByteAt<Op, N - 1>(rows.data() + 1, rows[0][x], x)};
	}

private:
	std::array<const uchar *, N> rows;
};

// A vertical pass whose newest row is made in the same sweep (from the sources, or by the
// previous square's horizontal pass): it is stored into its ring row and joins the N - 1 older
// rows from the register.
template <class Op, int N, class Source>
class FreshColumns {
public:
	static constexpr int kRows = 1;
	FreshColumns(Source fresh, uchar *ringRow, const uchar *const *window)
	        : fresh(fresh), ringRow(ringRow), older(localRows<N - 1>(window))
	{}
	Vectors<1> vectors(size_t x)
	{
		const v2::V16u8 f = fresh.vector(x);
		v2::store(f, ringRow + x);
		return {columnAt<Op, N - 1>(older.data(), f, x)};
	}
	ByteColumn<1> bytes(size_t x)
	{
		const uchar f = fresh.byte(x);
		ringRow[x] = f;
		return {columnByteAt<Op, N - 1>(older.data(), f, x)};
	}

private:
	Source fresh;
	uchar *ringRow;
	std::array<const uchar *, N - 1> older;
};

// The vertical passes of two consecutive rows, each with its newest row fresh as above. Their
// windows share N - 1 rows (the first one's fresh row and the N - 2 older shared ones), whose Op
// is taken once; then the first row adds its top row and the second its own fresh row. The top
// row is the ring row the second fresh row replaces, so it is read before that store.
template <class Op, int N, class Source>
class FreshColumnPair {
public:
	static constexpr int kRows = 2;
	FreshColumnPair(Source fresh0, Source fresh1, uchar *ringRow0, uchar *ringRow1,
	                const uchar *top, const uchar *const *window)
	        : fresh0(fresh0), fresh1(fresh1), ringRow0(ringRow0), ringRow1(ringRow1), top(top),
	          shared(localRows<N - 2>(window))
	{}
	Vectors<2> vectors(size_t x)
	{
		const v2::V16u8 f0 = fresh0.vector(x), f1 = fresh1.vector(x);
		const v2::V16u8 above = v2::load_u8(top + x);
		v2::store(f0, ringRow0 + x);
		v2::store(f1, ringRow1 + x);
		const v2::V16u8 common = columnAt<Op, N - 2>(shared.data(), f0, x);
		return {Op::vector(common, above), Op::vector(common, f1)};
	}
	ByteColumn<2> bytes(size_t x)
	{
		const uchar f0 = fresh0.byte(x), f1 = fresh1.byte(x), above = top[x];
		ringRow0[x] = f0;
		ringRow1[x] = f1;
		const uchar common = columnByteAt<Op, N - 2>(shared.data(), f0, x);
		return {Op::byte(common, above), Op::byte(common, f1)};
	}

private:
	Source fresh0, fresh1;
	uchar *ringRow0, *ringRow1;
	const uchar *top;
	std::array<const uchar *, N - 2> shared;
};

template <class Columns>
using RowsOf = std::array<uchar *, Columns::kRows>;

// The columns' bytes from x on into padded lines. The columns come by value: were their address
// taken, the caller's copy would live in memory, and as a byte store may change any memory the
// compiler cannot prove local, the caller's vector loop would reload its row pointers per vector.
template <class Columns>
void storeColumnBytes(Columns columns, const RowsOf<Columns> &lines, size_t x, size_t cols)
{
	for (; x < cols; x++) {
		const ByteColumn<Columns::kRows> b = columns.bytes(x);
		for (int k = 0; k < Columns::kRows; k++)
			lines[k][x] = b[k];
	}
}

// The columns' rows into padded lines, for a horizontal pass that takes its vectors from them.
template <class Columns>
void storeColumns(Columns columns, const RowsOf<Columns> &lines, size_t cols)
{
	size_t x = 0;
	// Unrolled twice, so the loop's count and test are paid once per two vectors.
#pragma GCC unroll 2
	for (; x + kVector <= cols; x += kVector) {
		const Vectors<Columns::kRows> v = columns.vectors(x);
		for (int k = 0; k < Columns::kRows; k++)
			v2::store(v[k], lines[k] + x);
	}
	storeColumnBytes(columns, lines, x, cols);
}

// A horizontal pass over vectors given in order from registers, x = 0, kVector, 2 kVector, ...:
// a vector's neighbours are byte shifts of it and the vectors on either side. Op of each byte
// with its right neighbour is taken once per vector and shared by every window that holds both
// bytes, so a radius of 2 takes three shifts instead of four.
template <class Op, int R>
class RegisterRow {
public:
	static_assert(R == 1 || R == 2, "pairs cover windows of radius 1 and 2");
	explicit RegisterRow(v2::V16u8 first)
	        : here(first), pairsBefore(pairs(v2::splat_u8(Op::kNeverWins), first))
	{}
	// Op over the window of the current vector, after being the next one, which becomes
	// the current one.
	v2::V16u8 next(v2::V16u8 after)
	{
		const v2::V16u8 pairsHere = pairs(here, after);
		v2::V16u8 acc = Op::vector(v2::shift_pair<(int)kVector - R>(pairsBefore, pairsHere),
		                           pairsHere);
		if constexpr (R == 2)
			acc = Op::vector(acc, v2::shift_pair<2>(here, after));
		pairsBefore = pairsHere;
		here = after;
		return acc;
	}
	v2::V16u8 current() const { return here; }

private:
	// Byte i is Op of bytes i and i + 1.
	static v2::V16u8 pairs(v2::V16u8 v, v2::V16u8 after)
	{
		return Op::vector(v, v2::shift_pair<1>(v, after));
	}

	v2::V16u8 here, pairsBefore;
};

// The square's horizontal pass straight from its vertical pass, so the vertical result is never
// stored and loaded again. Only the last whole vector and the tail bytes go through the padded
// lines, where the tail's bytes and the padding past the row are at hand.
template <class Op, int R, int K>
std::array<RegisterRow<Op, R>, K> registerRows(const Vectors<K> &first)
{
	return [&]<size_t... k>(std::index_sequence<k...>)
	{
		return std::array<RegisterRow<Op, R>, K>{RegisterRow<Op, R>(first[k])...};
	}
	(std::make_index_sequence<K>());
}

template <class Op, int R, class Columns>
void storeSquare(Columns columns, const RowsOf<Columns> &lines, const RowsOf<Columns> &out,
                 size_t cols)
{
	constexpr int K = Columns::kRows;
	const size_t whole = cols / kVector * kVector;
	if (whole == 0) {
		storeColumnBytes(columns, lines, 0, cols);
	} else {
		std::array<RegisterRow<Op, R>, K> rows = registerRows<Op, R, K>(columns.vectors(0));
		// Unrolled so that the vectors handed from one step to the next change registers
		// instead of being copied; four steps leave the compiler fewer copies than two.
#pragma GCC unroll 4
		for (size_t x = 0; x + kVector < whole; x += kVector) {
			const Vectors<K> after = columns.vectors(x + kVector);
			for (int k = 0; k < K; k++)
				v2::store(rows[k].next(after[k]), out[k] + x);
		}
		for (int k = 0; k < K; k++)
			v2::store(rows[k].current(), lines[k] + whole - kVector);
		storeColumnBytes(columns, lines, whole, cols);
		for (int k = 0; k < K; k++)
			v2::store(rows[k].next(v2::load_u8(lines[k] + whole)),
			          out[k] + whole - kVector);
	}
	for (size_t t = whole; t < cols; t++)
		for (int k = 0; k < K; k++)
			out[k][t] = horizontalByte<Op, R>(lines[k], t);
}

// The ring rows around y, oldest first (rows outside the frame are left out by repeating the
// nearest one, which never changes a minimum or maximum).
template <int R>
void windowOf(uchar *const *ring, int y, int rows, const uchar **window)
{
	for (int k = -R; k <= R; k++)
		window[k + R] = ring[std::clamp(y + k, 0, rows - 1) % (2 * R + 1)];
}

// A padded line of cols bytes: kLinePad bytes on each side that never win under Op.
template <class Op>
uchar *paddedLine(uchar *at, size_t cols)
{
	std::fill(at, at + kLinePad, Op::kNeverWins);
	std::fill(at + kLinePad + cols, at + 2 * kLinePad + cols, Op::kNeverWins);
	return at + kLinePad;
}

template <class First, int R1, class Second, int R2>
class MergeRows {
public:
	static constexpr int kThresholdedRows = 2 * R1 + 1, kFirstRows = 2 * R2 + 1;

	MergeRows(const uchar *src1, const uchar *src2, uchar *dst, int thresh, int maxval,
	          size_t step1, size_t step2, size_t dstStep, int rows, size_t cols)
	        : src1(src1), src2(src2), dst(dst), step1(step1), step2(step2), dstStep(dstStep),
	          thresh((uchar)thresh), maxval((uchar)maxval), rows(rows), cols(cols),
	          work(workBytes(cols))
	{
		uchar *at = work.ptr;
		for (uchar *&row : thresholded) {
			row = at;
			at += cols;
		}
		for (uchar *&row : first) {
			row = at;
			at += cols;
		}
		for (uchar *&line : firstLines) {
			line = paddedLine<First>(at, cols);
			at += cols + 2 * kLinePad;
		}
		for (uchar *&line : secondLines) {
			line = paddedLine<Second>(at, cols);
			at += cols + 2 * kLinePad;
		}
	}

	// Output row y - R2 has row y as its lowest, so it is written once every source row it
	// covers is read. Two rows go in one step where both have their fresh rows and outputs.
	void run()
	{
		for (int n = 0; n < std::min(R1, rows); n++)
			storeRow(sourcesOf(n), thresholded[n], cols);
		for (int y = 0; y < rows;) {
			if (y >= R2 && y + 1 + R1 < rows) {
				pair(y);
				y += 2;
			} else {
				single(y);
				y += 1;
			}
		}
		for (int y = std::max(rows - R2, 0); y < rows; y++) {
			windowOf<R2>(first, y, rows, window2);
			storeSquare<Second, R2>(Columns<Second, kFirstRows>(window2),
			                        {secondLines[0]}, {dstRow(y)}, cols);
		}
	}

private:
	// Both rings and four padded lines; a sum beyond the address space asks for SIZE_MAX
	// bytes, which the allocation refuses by throwing, so the program stops.
	static size_t workBytes(size_t cols)
	{
		const uint64_t bytes = (uint64_t)(kThresholdedRows + kFirstRows) * cols +
		                       4 * ((uint64_t)cols + 2 * kLinePad);
		return bytes <= SIZE_MAX ? (size_t)bytes : SIZE_MAX;
	}

	Thresholded sourcesOf(int n) const
	{
		return Thresholded(src1 + (size_t)n * step1, src2 + (size_t)n * step2, thresh,
		                   maxval);
	}
	uchar *dstRow(int y) const { return dst + (size_t)y * dstStep; }

	void single(int y)
	{
		windowOf<R1>(thresholded, y, rows, window1);
		const int fresh = y + R1;
		if (fresh < rows)
			storeColumns(FreshColumns<First, kThresholdedRows, Thresholded>(
			                     sourcesOf(fresh),
			                     thresholded[fresh % kThresholdedRows], window1),
			             {firstLines[0]}, cols);
		else
			storeColumns(Columns<First, kThresholdedRows>(window1), {firstLines[0]},
			             cols);
		Horizontal<First, R1> firstRow(firstLines[0]);
		if (y < R2) {
			storeRow(firstRow, first[y % kFirstRows], cols);
			return;
		}
		windowOf<R2>(first, y - R2, rows, window2);
		storeSquare<Second, R2>(FreshColumns<Second, kFirstRows, Horizontal<First, R1>>(
		                                firstRow, first[y % kFirstRows], window2),
		                        {secondLines[0]}, {dstRow(y - R2)}, cols);
	}

	// Rows y and y + 1, where y >= R2 and y + 1 + R1 < rows. The windows are taken for the
	// second row: their oldest row is shared, the first row's own top row is the one above.
	void pair(int y)
	{
		const int fresh = y + R1;
		windowOf<R1>(thresholded, y + 1, rows, window1);
		storeColumns(FreshColumnPair<First, kThresholdedRows, Thresholded>(
		                     sourcesOf(fresh), sourcesOf(fresh + 1),
		                     thresholded[fresh % kThresholdedRows],
		                     thresholded[(fresh + 1) % kThresholdedRows],
		                     thresholded[std::max(y - R1, 0) % kThresholdedRows], window1),
		             {firstLines[0], firstLines[1]}, cols);
		windowOf<R2>(first, y + 1 - R2, rows, window2);
		storeSquare<Second, R2>(FreshColumnPair<Second, kFirstRows, Horizontal<First, R1>>(
		                                Horizontal<First, R1>(firstLines[0]),
		                                Horizontal<First, R1>(firstLines[1]),
		                                first[y % kFirstRows], first[(y + 1) % kFirstRows],
		                                first[std::max(y - 2 * R2, 0) % kFirstRows],
		                                window2),
		                        {secondLines[0], secondLines[1]},
		                        {dstRow(y - R2), dstRow(y + 1 - R2)}, cols);
	}

	const uchar *src1, *src2;
	uchar *dst;
	size_t step1, step2, dstStep;
	uchar thresh, maxval;
	int rows;
	size_t cols;
	InlineBuffer<uchar> work;
	uchar *thresholded[kThresholdedRows], *first[kFirstRows];
	uchar *firstLines[2], *secondLines[2];
	const uchar *window1[kThresholdedRows], *window2[kFirstRows];
};

template <class First, int R1, class Second, int R2>
void mergeRows(const uchar *src1, const uchar *src2, uchar *dst, int thresh, int maxval,
               size_t step1, size_t step2, size_t dstStep, const Size *size)
{
	if (size->height <= 0 || size->width <= 0)
		return;
	MergeRows<First, R1, Second, R2>(src1, src2, dst, thresh, maxval, step1, step2, dstStep,
	                                 size->height, (size_t)size->width)
	        .run();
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
