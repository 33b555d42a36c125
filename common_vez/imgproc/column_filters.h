// The column stage of the separable linear filters: each output element is the weighted sum down
// one column of ksize buffer rows plus delta, cast to the destination type. ColumnFilter takes
// any kernel; SymmColumnFilter folds the rows of a symmetric or antisymmetric kernel around the
// centre row; SymmColumnSmallFilter unrolls three taps, with a vector operation for 16-bit
// outputs of a 32-bit buffer that gives the scalar values.
#pragma once

#include <cstdint>

#include "common_vez/imgproc/filter_arith.h"
#include "vez/filter_engine.hpp"
#include "vez/linear_filter.hpp"
#include "vez/simd_switch.hpp"
#include "vez/vez_assert.h"
#include "vez/vez_mat.hpp"

namespace vez {

struct ColumnNoVec {
	int operator()(const uchar **, uchar *, int) const { return 0; }
};

struct SymmColumnSmallNoVec {
	int operator()(const uchar **, uchar *, int) const { return 0; }
};

// Three 32-bit rows (rows[-1], rows[0], rows[1]) into 16-bit outputs, whole vectors of the row:
// the scalar three-tap formula on the filter's integer taps and its rounded delta, in wrapping
// 32-bit lanes, saturated to 16 bits. Integer taps carry no fraction bits, so bits must be 0.
struct SymmColumnSmallVec_32s16s {
	SymmColumnSmallVec_32s16s() = default;
	SymmColumnSmallVec_32s16s(const Mat &kernel, int symmetryType, int bits, double delta);
	int operator()(const uchar **rows, uchar *dst, int width) const;

	int symmetryType = 0;
	int delta = 0;
	int taps[3] = {0, 0, 0}; // before the centre, the centre, after it
};

template <class CastOp, class VecOp>
class ColumnFilter : public BaseColumnFilter {
public:
	using ST = typename CastOp::type1;
	using DT = typename CastOp::rtype;

	ColumnFilter(const Mat &kernel_, int anchor_, double delta_, const CastOp &castOp_,
	             const VecOp &vecOp_)
	        : castOp(castOp_), vecOp(vecOp_), delta(sumFromDouble<ST>(delta_))
	{
		if (kernel_.isContinuous())
			kernel = kernel_;
		else
			kernel_.copyTo(kernel);
		anchor = anchor_;
		ksize = kernel.rows + kernel.cols - 1;
		VEZ_ASSERT(kernel.type() == DataType<ST>::type &&
		                   (kernel.rows == 1 || kernel.cols == 1),
		           "kernel.type() == DataType<ST>::type && (kernel.rows == 1 || "
		           "kernel.cols == "
		           "1)",
		           "vez::ColumnFilter<CastOp, VecOp>::ColumnFilter(const vez::Mat&, int, "
		           "double, "
		           "const CastOp&, const VecOp&)");
	}

	void operator()(const uchar **src, uchar *dst, int dststep, int count, int width) override
	{
		using A = Wrap<ST>;
		const ST *k = reinterpret_cast<const ST *>(kernel.data);
		for (int r = 0; r < count; r++, src++, dst += dststep) {
			const ST **S = reinterpret_cast<const ST **>(src);
			DT *D = reinterpret_cast<DT *>(dst);
			for (int x = isSimdEnabled() ? vecOp(src, dst, width) : 0; x < width; x++) {
				ST s = A::add(A::mul(k[0], S[0][x]), delta);
				for (int t = 1; t < ksize; t++)
					s = A::add(A::mul(k[t], S[t][x]), s);
				D[x] = castOp(s);
			}
		}
	}

	Mat kernel;
	CastOp castOp;
	VecOp vecOp;
	ST delta;
};

template <class CastOp, class VecOp>
class SymmColumnFilter : public ColumnFilter<CastOp, VecOp> {
public:
	using ST = typename CastOp::type1;
	using DT = typename CastOp::rtype;

	SymmColumnFilter(const Mat &kernel_, int anchor_, double delta_, int symmetryType_,
	                 const CastOp &castOp_, const VecOp &vecOp_)
	        : ColumnFilter<CastOp, VecOp>(kernel_, anchor_, delta_, castOp_, vecOp_),
	          symmetryType(symmetryType_)
	{
		constexpr const char *kSignature = "vez::SymmColumnFilter<CastOp, "
		                                   "VecOp>::SymmColumnFilter(const vez::Mat&, int, "
		                                   "double, int, const CastOp&, const VecOp&)";
		VEZ_ASSERT((symmetryType & (KERNEL_SYMMETRICAL | KERNEL_ASYMMETRICAL)) != 0,
		           "(symmetryType & (KERNEL_SYMMETRICAL | KERNEL_ASYMMETRICAL)) != 0",
		           kSignature);
		// The fold reads the centre and h rows on each side: an even kernel has no centre.
		VEZ_ASSERT(this->ksize % 2 == 1, "this->ksize % 2 == 1", kSignature);
	}

	void operator()(const uchar **src, uchar *dst, int dststep, int count, int width) override
	{
		using A = Wrap<ST>;
		const int h = this->ksize / 2;
		const ST *c = reinterpret_cast<const ST *>(this->kernel.data) + h;
		const bool symmetric = (symmetryType & KERNEL_SYMMETRICAL) != 0;
		for (int r = 0; r < count; r++, src++, dst += dststep) {
			const ST **C = reinterpret_cast<const ST **>(src) + h;
			DT *D = reinterpret_cast<DT *>(dst);
			int x = isSimdEnabled() ? this->vecOp(src + h, dst, width) : 0;
			for (; x < width; x++) {
				ST s = symmetric ? A::add(A::mul(c[0], C[0][x]), this->delta)
				                 : this->delta;
				for (int k = 1; k <= h; k++) {
					const ST pair = symmetric ? A::add(C[k][x], C[-k][x])
					                          : A::sub(C[k][x], C[-k][x]);
					s = A::add(A::mul(c[k], pair), s);
				}
				D[x] = this->castOp(s);
			}
		}
	}

	int symmetryType;
};

// The three-tap shortcuts, by the filter's own taps.
enum class SmallColumnShape {
	Smooth,  // [1 2 1]
	Laplace, // [1 -2 1]
	Symmetric,
	Difference,        // [-1 0 1]
	ReverseDifference, // [1 0 -1]
	AntiCentred,       // centre tap not 0
	Anti,
};

template <typename ST>
SmallColumnShape smallColumnShape(const ST *k, bool symmetric)
{
	const ST cm = k[0], c0 = k[1], c1 = k[2];
	if (symmetric)
		return c0 == 2 && c1 == 1    ? SmallColumnShape::Smooth
		       : c0 == -2 && c1 == 1 ? SmallColumnShape::Laplace
		                             : SmallColumnShape::Symmetric;
	if (c0 == 0 && (c1 == 1 || c1 == -1) && cm == -c1)
		return c1 == 1 ? SmallColumnShape::Difference : SmallColumnShape::ReverseDifference;
	return c0 != 0 ? SmallColumnShape::AntiCentred : SmallColumnShape::Anti;
}

// One three-tap sum of rows a (above), m (centre) and b (below); the parentheses give the float
// evaluation order, and the symmetric forms take the tap before the centre equal to the one
// after it.
template <typename ST>
inline ST smallColumnSum(SmallColumnShape shape, ST a, ST m, ST b, ST c0, ST c1, ST delta)
{
	using A = Wrap<ST>;
	switch (shape) {
	case SmallColumnShape::Smooth:
		return A::add(A::add(A::add(A::add(m, m), a), b), delta);
	case SmallColumnShape::Laplace:
		return A::add(A::add(A::sub(a, A::add(m, m)), b), delta);
	case SmallColumnShape::Symmetric:
		return A::add(A::add(A::mul(c1, A::add(a, b)), A::mul(c0, m)), delta);
	case SmallColumnShape::Difference:
		return A::add(A::sub(b, a), delta);
	case SmallColumnShape::ReverseDifference:
		return A::add(A::sub(a, b), delta);
	case SmallColumnShape::AntiCentred:
		return A::add(A::add(A::mul(c1, A::sub(b, a)), A::mul(c0, m)), delta);
	case SmallColumnShape::Anti:
		break;
	}
	return A::add(A::mul(c1, A::sub(b, a)), delta);
}

template <class CastOp, class VecOp>
class SymmColumnSmallFilter : public SymmColumnFilter<CastOp, VecOp> {
public:
	using ST = typename CastOp::type1;
	using DT = typename CastOp::rtype;

	SymmColumnSmallFilter(const Mat &kernel_, int anchor_, double delta_, int symmetryType_,
	                      const CastOp &castOp_, const VecOp &vecOp_)
	        : SymmColumnFilter<CastOp, VecOp>(kernel_, anchor_, delta_, symmetryType_, castOp_,
	                                          vecOp_)
	{
		VEZ_ASSERT(this->ksize == 3, "this->ksize == 3",
		           "vez::SymmColumnSmallFilter<CastOp, VecOp>::SymmColumnSmallFilter(const "
		           "vez::Mat&, int, double, int, const CastOp&, const VecOp&)");
	}

	void operator()(const uchar **src, uchar *dst, int dststep, int count, int width) override
	{
		const ST *k = reinterpret_cast<const ST *>(this->kernel.data);
		const SmallColumnShape shape =
		        smallColumnShape(k, (this->symmetryType & KERNEL_SYMMETRICAL) != 0);
		for (int r = 0; r < count; r++, src++, dst += dststep) {
			const ST *A = reinterpret_cast<const ST *>(src[0]);
			const ST *M = reinterpret_cast<const ST *>(src[1]);
			const ST *B = reinterpret_cast<const ST *>(src[2]);
			DT *D = reinterpret_cast<DT *>(dst);
			for (int x = isSimdEnabled() ? this->vecOp(src + 1, dst, width) : 0;
			     x < width; x++)
				D[x] = this->castOp(smallColumnSum(shape, A[x], M[x], B[x], k[1],
				                                   k[2], this->delta));
		}
	}
};

} // namespace vez
