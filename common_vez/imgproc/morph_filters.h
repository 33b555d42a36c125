// The separable minimum and maximum filters of rectangular erosion and dilation: row and column
// filters over a scalar operation, with a vector prefix for 8-bit data taken while the SIMD switch
// is on. The vector prefix and the scalar loops give the same bytes.
#pragma once

#include <cstdint>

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
} // namespace morph_detail

// Row minimum/maximum of the whole vectors of a row; returns the elements it wrote.
template <class VecUpdate>
struct MorphRowIVec {
	MorphRowIVec(int ksize_, int anchor_) : ksize(ksize_), anchor(anchor_) {}

	int operator()(const uchar *src, uchar *dst, int width, int cn) const
	{
		using namespace morph_detail;
		const int end = (width & -kVector) * cn;
		const VecUpdate update;
		auto vector = [&](int i) {
			v2::V16u8 m = v2::load_u8(src + i);
			for (int k = 1; k < ksize; k++)
				m = update(m, v2::load_u8(src + i + k * cn));
			v2::store(m, dst + i);
		};
		int i = 0;
		for (; i + kBlock <= end; i += kBlock)
			for (int j = 0; j < kBlock; j += kVector)
				vector(i + j);
		for (; i + kVector <= end; i += kVector)
			vector(i);
		return i;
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
		using namespace morph_detail;
		for (int i = 0; i < count + ksize - 1; i++)
			VEZ_ASSERT(((size_t)src[i] & (kFilterRowAlignment - 1)) == 0,
			           "((size_t)src[i] & 15) == 0",
			           "int vez::MorphColumnIVec<VecUpdate>::operator()(const uchar**, "
			           "uchar*, int, int, int) const");
		const int end = width & -kVector;
		const VecUpdate update;
		for (; ksize > 1 && count > 1;
		     count -= 2, dst += 2 * (ptrdiff_t)dststep, src += 2) {
			auto pair = [&](int i) {
				v2::V16u8 m = v2::load_u8(src[1] + i);
				for (int k = 2; k < ksize; k++)
					m = update(m, v2::load_u8(src[k] + i));
				v2::store(update(m, v2::load_u8(src[0] + i)), dst + i);
				v2::store(update(m, v2::load_u8(src[ksize] + i)),
				          dst + dststep + i);
			};
			forVectors(end, pair);
		}
		for (; count > 0; count--, dst += dststep, src++) {
			auto single = [&](int i) {
				v2::V16u8 m = v2::load_u8(src[0] + i);
				for (int k = 1; k < ksize; k++)
					m = update(m, v2::load_u8(src[k] + i));
				v2::store(m, dst + i);
			};
			forVectors(end, single);
		}
		return end;
	}

	template <typename F>
	static void forVectors(int end, F &&f)
	{
		using namespace morph_detail;
		int i = 0;
		for (; i + kBlock <= end; i += kBlock)
			for (int j = 0; j < kBlock; j += kVector)
				f(i + j);
		for (; i + kVector <= end; i += kVector)
			f(i);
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
