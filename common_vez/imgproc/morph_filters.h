// The separable minimum and maximum filters of rectangular erosion and dilation: row and column
// filters over a scalar operation, with a vector prefix for 8-bit data taken while the SIMD switch
// is on. The vector prefix and the scalar loops give the same bytes.
#pragma once

#include <cstdint>
#include <type_traits>

#include "common_vez/core/vez2.h"
#include "vez/filter_engine.hpp"
#include "vez/simd_switch.hpp"
#include "vez/vez_assert.h"

namespace vez {

template <typename T>
struct MinOp {
	using value_type = T;
	T operator()(T a, T b) const { return b < a ? b : a; }
};

template <typename T>
struct MaxOp {
	using value_type = T;
	T operator()(T a, T b) const { return a < b ? b : a; }
};

struct VMin8u {
	v2::V16u8 operator()(v2::V16u8 a, v2::V16u8 b) const { return v2::min(a, b); }
};

struct VMax8u {
	v2::V16u8 operator()(v2::V16u8 a, v2::V16u8 b) const { return v2::max(a, b); }
};

namespace morph_detail {
constexpr int kVector = (int)v2::kBytes;
constexpr int kBlock = 4 * kVector;

// Every whole vector below end: blocks of four vectors, then single vectors.
template <typename F>
inline void forVectors(int end, F &&f)
{
	int i = 0;
	for (; i + kBlock <= end; i += kBlock)
		for (int j = 0; j < kBlock; j += kVector)
			f(i + j);
	for (; i + kVector <= end; i += kVector)
		f(i);
}

// Calls f with the tap count as a compile-time constant for the small counts (the 3x3 to 15x15
// rectangles), so the loop over the taps unrolls; its control would otherwise cost more than the
// one compare it guards. Other counts go as a plain int.
template <typename F>
inline void withTaps(int taps, F &&f)
{
	switch (taps) {
	case 2:
		return f(std::integral_constant<int, 2>());
	case 3:
		return f(std::integral_constant<int, 3>());
	case 4:
		return f(std::integral_constant<int, 4>());
	case 5:
		return f(std::integral_constant<int, 5>());
	case 7:
		return f(std::integral_constant<int, 7>());
	case 15:
		return f(std::integral_constant<int, 15>());
	default:
		return f(taps);
	}
}

// The loops below take their pointers __restrict: a byte store may otherwise alias anything, and
// the compiler would load the taps' count and addresses again after every store.

// dst[i] = extremum of src[i + k * spacing], k < taps, for the whole vectors below end.
template <class U>
inline void rowVectors(const uchar *__restrict src, uchar *__restrict dst, int taps, int spacing,
                       int end)
{
	const U update;
	withTaps(taps, [=](auto n) {
		forVectors(end, [=](int i) {
			v2::V16u8 m = v2::load_u8(src + i);
			for (int k = 1; k < n; k++)
				m = update(m, v2::load_u8(src + i + k * spacing));
			v2::store(m, dst + i);
		});
	});
}

// Two output rows from taps + 1 rows: the extremum of rows 1 .. taps - 1 serves both.
template <class U>
inline void columnPair(const uchar *const *__restrict rows, int taps, uchar *__restrict first,
                       uchar *__restrict second, int end)
{
	const U update;
	withTaps(taps, [=](auto n) {
		forVectors(end, [=](int i) {
			v2::V16u8 m = v2::load_u8(rows[1] + i);
			for (int k = 2; k < n; k++)
				m = update(m, v2::load_u8(rows[k] + i));
			v2::store(update(m, v2::load_u8(rows[0] + i)), first + i);
			v2::store(update(m, v2::load_u8(rows[(int)n] + i)), second + i);
		});
	});
}

template <class U>
inline void columnSingle(const uchar *const *__restrict rows, int taps, uchar *__restrict dst,
                         int end)
{
	const U update;
	withTaps(taps, [=](auto n) {
		forVectors(end, [=](int i) {
			v2::V16u8 m = v2::load_u8(rows[0] + i);
			for (int k = 1; k < n; k++)
				m = update(m, v2::load_u8(rows[k] + i));
			v2::store(m, dst + i);
		});
	});
}
} // namespace morph_detail

// Row minimum/maximum of the whole vectors of a row; returns the elements it wrote.
template <class VecUpdate>
struct MorphRowIVec {
	MorphRowIVec(int ksize_, int anchor_) : ksize(ksize_), anchor(anchor_) {}

	int operator()(const uchar *src, uchar *dst, int width, int cn) const
	{
		const int end = (width & -morph_detail::kVector) * cn;
		morph_detail::rowVectors<VecUpdate>(src, dst, ksize, cn, end);
		return end;
	}

	int ksize;
	int anchor;
};

// Column minimum/maximum of the whole vectors of each row, two output rows per pass sharing
// their ksize - 1 common rows; returns the elements per row it wrote.
template <class VecUpdate>
struct MorphColumnIVec {
	MorphColumnIVec(int ksize_, int anchor_) : ksize(ksize_), anchor(anchor_) {}

	int operator()(const uchar **src, uchar *dst, int dststep, int count, int width) const
	{
		for (int i = 0; i < count + ksize - 1; i++)
			VEZ_ASSERT(((size_t)src[i] & (kFilterRowAlignment - 1)) == 0,
			           "((size_t)src[i] & 15) == 0",
			           "int vez::MorphColumnIVec<VecUpdate>::operator()(const uchar**, "
			           "uchar*, int, int, int) const");
		const int end = width & -morph_detail::kVector;
		for (; ksize > 1 && count > 1; count -= 2, dst += 2 * (ptrdiff_t)dststep, src += 2)
			morph_detail::columnPair<VecUpdate>(src, ksize, dst, dst + dststep, end);
		for (; count > 0; count--, dst += dststep, src++)
			morph_detail::columnSingle<VecUpdate>(src, ksize, dst, end);
		return end;
	}

	int ksize;
	int anchor;
};

struct MorphRowNoVec {
	MorphRowNoVec(int, int) {}
	int operator()(const uchar *, uchar *, int, int) const { return 0; }
};

struct MorphColumnNoVec {
	MorphColumnNoVec(int, int) {}
	int operator()(const uchar **, uchar *, int, int, int) const { return 0; }
};

template <class Op, class VecOp>
class MorphRowFilter : public BaseRowFilter {
public:
	MorphRowFilter(int ksize_, int anchor_) : vecOp(ksize_, anchor_)
	{
		ksize = ksize_;
		anchor = anchor_;
	}

	void operator()(const uchar *src, uchar *dst, int width, int cn) override
	{
		using T = typename Op::value_type;
		const int n = width * cn;
		const T *s = reinterpret_cast<const T *>(src);
		T *d = reinterpret_cast<T *>(dst);
		const Op op;
		if (ksize == 1) {
			for (int i = 0; i < n; i++)
				d[i] = s[i];
			return;
		}
		const int i0 = isSimdEnabled() ? vecOp(src, dst, width, cn) : 0;
		const int last = ksize * cn;
		for (int c = 0; c < cn; c++) {
			int i = i0 + c;
			// Two neighbouring outputs share the extremum of their ksize - 1 common
			// inputs.
			for (; i - c <= n - 2 * cn; i += 2 * cn) {
				T m = s[i + cn];
				for (int k = 2 * cn; k < last; k += cn)
					m = op(m, s[i + k]);
				d[i] = op(m, s[i]);
				d[i + cn] = op(m, s[i + last]);
			}
			for (; i < n; i += cn) {
				T m = s[i];
				for (int k = cn; k < last; k += cn)
					m = op(m, s[i + k]);
				d[i] = m;
			}
		}
	}

	VecOp vecOp;
};

template <class Op, class VecOp>
class MorphColumnFilter : public BaseColumnFilter {
public:
	MorphColumnFilter(int ksize_, int anchor_) : vecOp(ksize_, anchor_)
	{
		ksize = ksize_;
		anchor = anchor_;
	}

	void operator()(const uchar **src_, uchar *dst_, int dststep, int count, int width) override
	{
		using T = typename Op::value_type;
		const T **src = reinterpret_cast<const T **>(src_);
		const int i0 = isSimdEnabled() ? vecOp(src_, dst_, dststep, count, width) : 0;
		const ptrdiff_t step = dststep / (ptrdiff_t)sizeof(T);
		T *dst = reinterpret_cast<T *>(dst_);
		const Op op;
		for (; ksize > 1 && count > 1; count -= 2, dst += 2 * step, src += 2) {
			for (int i = i0; i < width; i++)
				pair(src, dst, step, i, op);
		}
		for (; count > 0; count--, dst += step, src++)
			for (int i = i0; i < width; i++) {
				T m = src[0][i];
				for (int k = 1; k < ksize; k++)
					m = op(m, src[k][i]);
				dst[i] = m;
			}
	}

	VecOp vecOp;

private:
	template <typename T>
	void pair(const T **src, T *dst, ptrdiff_t step, int i, const Op &op) const
	{
		T m = src[1][i];
		for (int k = 2; k < ksize; k++)
			m = op(m, src[k][i]);
		dst[i] = op(m, src[0][i]);
		dst[i + step] = op(m, src[ksize][i]);
	}
};

} // namespace vez
