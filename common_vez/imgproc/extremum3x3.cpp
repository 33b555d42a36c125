// The vector 3x3 extremum walks the image two output rows at a time, left to right. At each vector
// column it loads the four source rows once and forms the two rows' vertical extrema, sharing the
// extremum of the middle rows; a pixel's left and right neighbours then come from the vertical
// extrema of the columns beside it, kept in registers, with one byte-align each. An output vector
// thus costs two loads, three and a half minima, two byte-aligns and its store, where extrema
// formed across each source row first take three loads per row and the engine's form also moves
// every row through its bordered copy and a ring of row results.
#include "common_vez/imgproc/extremum3x3.h"

#include <algorithm>
#include <climits>
#include <cstddef>
#include <cstdint>

#include "common_vez/core/vez2.h"
#include "common_vez/imgproc/morph_filters.h"
#include "vez/imgproc.hpp"

namespace vez {

namespace {

constexpr int kVector = (int)v2::kBytes;
// Output rows walked together: their vertical extrema in three columns and the four rows loaded
// fit the sixteen registers of the narrowest vector target; four rows spill them and were no
// faster.
constexpr int kGroup = 2;
constexpr int kMaxChannels = 4;

// Which end of the row a vector of pixels starts or ends, if any: there a pixel stands in for
// the neighbour it lacks, which leaves the extremum as it is.
enum class RowEnd { kNone, kFirst, kLast };

// v's pixels' left neighbours: the first pixel's are its own bytes.
template <int CN>
v2::V16u8 leftRepeatingFirst(v2::V16u8 v)
{
	return v2::shift_pair<kVector - CN>(v2::shift_pair<CN>(v, v), v);
}

// v's pixels' right neighbours: the last pixel's are its own bytes.
template <int CN>
v2::V16u8 rightRepeatingLast(v2::V16u8 v)
{
	return v2::shift_pair<CN>(v, v2::shift_pair<kVector - CN>(v, v));
}

// The extremum of the three pixels centred on p, CN bytes apart in a row; at End, p's vector
// is the first or last of the row.
template <class VOp, int CN, RowEnd End>
v2::V16u8 across(const uchar *p)
{
	const VOp op;
	const v2::V16u8 at = v2::load_u8(p);
	v2::V16u8 left, right;
	if constexpr (End == RowEnd::kFirst)
		left = leftRepeatingFirst<CN>(at);
	else
		left = v2::load_u8(p - CN);
	if constexpr (End == RowEnd::kLast)
		right = rightRepeatingLast<CN>(at);
	else
		right = v2::load_u8(p + CN);
	return op(op(left, at), right);
}

// Output rows y .. y + G - 1 (one, or two sharing their middle source rows) from source rows
// in[0] = y - 1 .. in[G + 1] = y + G, those outside the image being its first or last row again.
// Aligned: the rows start at multiples of the vector's bytes.
template <class VOp, int CN, int G, bool Aligned>
struct RowGroup {
	static_assert(G == 1 || G == 2);

	const uchar *const *in;
	uchar *out;
	size_t dstep;

	// Row k's vector at byte x, a multiple of the vector's bytes.
	v2::V16u8 column(int k, int x) const
	{
		if constexpr (Aligned)
			return v2::load_aligned_u8(in[k] + x);
		else
			return v2::load_u8(in[k] + x);
	}

	// The vertical extrema of the group's rows at byte x, a multiple of the vector's bytes.
	void down(int x, v2::V16u8 (&v)[G]) const
	{
		const VOp op;
		if constexpr (G == 1) {
			v[0] = op(op(column(0, x), column(1, x)), column(2, x));
		} else {
			const v2::V16u8 middle = op(column(1, x), column(2, x));
			v[0] = op(column(0, x), middle);
			v[1] = op(middle, column(3, x));
		}
	}

	// The 3x3 extrema of the vector starting at byte x from the source rows' horizontal
	// extrema: for the columns that have no whole vector to their right, and for a row that
	// holds fewer than two vectors' bytes.
	template <RowEnd End = RowEnd::kNone>
	void acrossFirst(int x) const
	{
		const VOp op;
		v2::V16u8 h[G + 2];
		for (int k = 0; k < G + 2; k++)
			h[k] = across<VOp, CN, End>(in[k] + x);
		for (int g = 0; g < G; g++)
			v2::store(op(op(h[g], h[g + 1]), h[g + 2]), out + (size_t)g * dstep + x);
	}

	// The vector at byte x from the vertical extrema of its column and the columns beside it,
	// loading the right one's.
	void step(int x, const v2::V16u8 (&left)[G], const v2::V16u8 (&at)[G],
	          v2::V16u8 (&right)[G]) const
	{
		const VOp op;
		down(x + kVector, right);
		for (int g = 0; g < G; g++) {
			const v2::V16u8 l = v2::shift_pair<kVector - CN>(left[g], at[g]);
			const v2::V16u8 r = v2::shift_pair<CN>(at[g], right[g]);
			v2::store(op(op(l, at[g]), r), out + (size_t)g * dstep + x);
		}
	}

	// Every byte of the rows. Three columns' vertical extrema take turns in three sets of
	// registers, so that a step moves none of them. The row's ends are vectors too: a
	// per-byte pass over the first and last pixels took a sixth of the time at 1920 pixels a
	// row and a third at 640.
	void run(int rowBytes) const
	{
		const int last = rowBytes - kVector;
		int x = 0;
		if (rowBytes >= 2 * kVector) {
			v2::V16u8 a[G], b[G], c[G];
			down(0, b);
			// The first vector's left neighbours: the first pixel's are its own bytes.
			for (int g = 0; g < G; g++)
				a[g] = v2::shift_pair<CN>(b[g], b[g]);
			for (; x + 4 * kVector <= rowBytes; x += 3 * kVector) {
				step(x, a, b, c);
				step(x + kVector, b, c, a);
				step(x + 2 * kVector, c, a, b);
			}
			for (; x + 2 * kVector <= rowBytes; x += kVector) {
				step(x, a, b, c);
				std::copy(b, b + G, a);
				std::copy(c, c + G, b);
			}
		} else {
			acrossFirst<RowEnd::kFirst>(0);
			x = kVector;
		}
		// Fewer than a vector's bytes lie between x and the last vector; the one that
		// covers them must leave a pixel to its right.
		if (x < last)
			acrossFirst(std::min(x, last - CN));
		acrossFirst<RowEnd::kLast>(last);
	}
};

template <class VOp, int CN, bool Aligned>
void rowGroups(const uchar *src, size_t sstep, uchar *dst, size_t dstep, int rows, int rowBytes)
{
	auto row = [&](int y) { return src + (size_t)std::clamp(y, 0, rows - 1) * sstep; };
	if (rows < kGroup) {
		const uchar *in[3] = {row(-1), row(0), row(1)};
		RowGroup<VOp, CN, 1, Aligned>{in, dst, dstep}.run(rowBytes);
		return;
	}
	// An odd last row is the second of a pair that repeats the row before it: source and
	// destination never overlap here, so writing that row twice gives the same bytes.
	for (int y = 0; y < rows; y += kGroup) {
		y = std::min(y, rows - kGroup);
		const uchar *in[kGroup + 2];
		for (int k = 0; k < kGroup + 2; k++)
			in[k] = row(y - 1 + k);
		RowGroup<VOp, CN, kGroup, Aligned>{in, dst + (size_t)y * dstep, dstep}.run(
		        rowBytes);
	}
}

// Aligned rows let the 16-byte target take each vertical extremum's loads into its minimum or
// maximum instructions: a tenth fewer instructions a vector, 5-7 % less time.
template <class VOp, int CN>
void rowGroups(const uchar *src, size_t sstep, uchar *dst, size_t dstep, int rows, int rowBytes)
{
	if ((uintptr_t)src % kVector == 0 && sstep % kVector == 0)
		rowGroups<VOp, CN, true>(src, sstep, dst, dstep, rows, rowBytes);
	else
		rowGroups<VOp, CN, false>(src, sstep, dst, dstep, rows, rowBytes);
}

template <class VOp>
void extremum(const uchar *src, size_t sstep, uchar *dst, size_t dstep, int rows, int rowBytes,
              int cn)
{
	switch (cn) {
	case 1:
		rowGroups<VOp, 1>(src, sstep, dst, dstep, rows, rowBytes);
		break;
	case 2:
		rowGroups<VOp, 2>(src, sstep, dst, dstep, rows, rowBytes);
		break;
	case 3:
		rowGroups<VOp, 3>(src, sstep, dst, dstep, rows, rowBytes);
		break;
	default:
		static_assert(kMaxChannels == 4);
		rowGroups<VOp, 4>(src, sstep, dst, dstep, rows, rowBytes);
		break;
	}
}

} // namespace

bool extremum3x3Takes(int cn, int64_t rowBytes)
{
	return cn >= 1 && cn <= kMaxChannels && rowBytes >= kVector + 2 * cn && rowBytes <= INT_MAX;
}

void extremum3x3(int op, const uchar *src, size_t sstep, uchar *dst, size_t dstep, int rows,
                 int rowBytes, int cn)
{
	if (op == MORPH_ERODE)
		extremum<VMin8u>(src, sstep, dst, dstep, rows, rowBytes, cn);
	else
		extremum<VMax8u>(src, sstep, dst, dstep, rows, rowBytes, cn);
}

} // namespace vez
