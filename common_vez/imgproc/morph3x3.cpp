// The one-pass 3x3 erosion and dilation. Two output rows share the extreme of their two middle
// source rows; across, each vector takes the vertical extremes at three neighbouring offsets.
// The first and last columns, and images too narrow for a vector between them, go per pixel.
#include "common_vez/imgproc/morph3x3.h"

#include <algorithm>

#include "common_vez/core/vez2.h"
#include "vez/imgproc.hpp"

namespace vez {

namespace {

constexpr int kVector = (int)v2::kBytes;

struct Min {
	static uchar one(uchar a, uchar b) { return std::min(a, b); }
	static v2::V16u8 vec(v2::V16u8 a, v2::V16u8 b) { return v2::min(a, b); }
};
struct Max {
	static uchar one(uchar a, uchar b) { return std::max(a, b); }
	static v2::V16u8 vec(v2::V16u8 a, v2::V16u8 b) { return v2::max(a, b); }
};

// The source rows of one or two output rows (a, b, c for the first; b, c, d for the second) and
// the column offsets of the left neighbour of column 0 and the right one of the last column:
// -1 and +1 where the parent has them, 0 where the edge stands for them.
struct Rows {
	const uchar *a, *b, *c, *d;
	uchar *out0, *out1;
	int cols, left, right;
};

template <class E>
uchar pixel(const uchar *a, const uchar *b, const uchar *c, int x, const Rows &r)
{
	const int xl = x > 0 ? x - 1 : r.left, xr = x + 1 < r.cols ? x + 1 : r.cols - 1 + r.right;
	uchar best = a[x];
	for (int i : {xl, x, xr})
		best = E::one(best, E::one(a[i], E::one(b[i], c[i])));
	return best;
}

template <class E, bool kTwo>
inline void vectorAt(const Rows &r, int x)
{
	v2::V16u8 first[3], second[3];
	for (int i = 0; i < 3; i++) {
		const int at = x - 1 + i;
		const v2::V16u8 middle = E::vec(v2::load_u8(r.b + at), v2::load_u8(r.c + at));
		first[i] = E::vec(v2::load_u8(r.a + at), middle);
		if (kTwo)
			second[i] = E::vec(middle, v2::load_u8(r.d + at));
	}
	v2::store(E::vec(E::vec(first[0], first[1]), first[2]), r.out0 + x);
	if (kTwo)
		v2::store(E::vec(E::vec(second[0], second[1]), second[2]), r.out1 + x);
}

template <class E, bool kTwo>
void rows(const Rows &r)
{
	const auto pixels = [&r](int x) {
		r.out0[x] = pixel<E>(r.a, r.b, r.c, x, r);
		if (kTwo)
			r.out1[x] = pixel<E>(r.b, r.c, r.d, x, r);
	};
	pixels(0);
	int x = 1;
	// Vectors at 1 .. cols - 1 - kVector read columns 0 .. cols - 1; the last one may overlap
	// the one before it, recomputing a few bytes with the same values.
	const int lastVector = r.cols - 1 - kVector;
	if (lastVector >= 1) {
		for (; x < lastVector; x += kVector)
			vectorAt<E, kTwo>(r, x);
		vectorAt<E, kTwo>(r, lastVector);
		x = r.cols - 1;
	}
	for (; x < r.cols; x++)
		pixels(x);
}

template <class E>
void image(const Mat &src, Mat &dst)
{
	Size whole;
	Point ofs;
	src.locateROI(whole, ofs);
	const int n = src.rows;
	const bool above = ofs.y > 0, below = ofs.y + n < whole.height;
	// Row y of src, for y in -1 .. n: the parent's where it has one, else the nearest edge row.
	const auto row = [&](int y) -> const uchar * {
		if (y < 0)
			return above ? src.ptr(0) - src.step[0] : src.ptr(0);
		if (y >= n)
			return below ? src.ptr(n - 1) + src.step[0] : src.ptr(n - 1);
		return src.ptr(y);
	};
	Rows r{nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, src.cols, ofs.x > 0 ? -1 : 0,
	       ofs.x + src.cols < whole.width ? 1 : 0};
	int y = 0;
	for (; y + 1 < n; y += 2) {
		r.a = row(y - 1);
		r.b = row(y);
		r.c = row(y + 1);
		r.d = row(y + 2);
		r.out0 = dst.ptr(y);
		r.out1 = dst.ptr(y + 1);
		rows<E, true>(r);
	}
	if (y < n) {
		r.a = row(y - 1);
		r.b = row(y);
		r.c = row(y + 1);
		r.out0 = dst.ptr(y);
		rows<E, false>(r);
	}
}

} // namespace

void morphology3x3(int op, const Mat &src, Mat &dst)
{
	if (op == MORPH_ERODE)
		image<Min>(src, dst);
	else
		image<Max>(src, dst);
}

} // namespace vez
