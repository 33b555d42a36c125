// The row stage of the separable linear filters: any 1-D kernel (RowFilter), and symmetric or
// antisymmetric kernels of 1, 3 or 5 taps folded around their centre (SymmRowSmallFilter). A
// vector operation may compute a leading run of each row while the SIMD switch is on; it gives
// the same values as the scalar loops, which compute the rest.
#pragma once

#include <cstdint>

#include "common_vez/imgproc/filter_arith.h"
#include "vez/filter_engine.hpp"
#include "vez/linear_filter.hpp"
#include "vez/simd_switch.hpp"
#include "vez/vez_assert.h"
#include "vez/vez_mat.hpp"

namespace vez {

struct RowNoVec {
	RowNoVec() = default;
	explicit RowNoVec(const Mat &) {}
	int operator()(const uchar *, uchar *, int, int) const { return 0; }
};

struct SymmRowSmallNoVec {
	SymmRowSmallNoVec() = default;
	SymmRowSmallNoVec(const Mat &, int) {}
	int operator()(const uchar *, uchar *, int, int) const { return 0; }
};

// The 8-bit to 32-bit small symmetric rows in vector lanes: the folded formula of the scalar
// pair loop in 32-bit wrapping lanes, whole vectors of the row first, then groups of four.
// Kernels with a coefficient beyond 16 bits and symmetric 1-tap kernels are left to the scalar
// loops (the call returns 0).
struct SymmRowSmallVec_8u32s {
	SymmRowSmallVec_8u32s() = default;
	SymmRowSmallVec_8u32s(const Mat &kernel, int symmetryType);
	int operator()(const uchar *src, uchar *dst, int width, int cn) const;

	Mat kernel;
	int symmetryType = 0;
	bool smallCoeffs = false;
};

// Taps t = 0 .. ksize - 1 of element j are S[j + t cn]; the sums are formed in DT.
template <typename ST, typename DT, class VecOp>
class RowFilter : public BaseRowFilter {
public:
	RowFilter(const Mat &kernel_, int anchor_, const VecOp &vecOp_) : vecOp(vecOp_)
	{
		if (kernel_.isContinuous())
			kernel = kernel_;
		else
			kernel_.copyTo(kernel);
		anchor = anchor_;
		ksize = kernel.rows + kernel.cols - 1;
		VEZ_ASSERT(kernel.type() == DataType<DT>::type &&
		                   (kernel.rows == 1 || kernel.cols == 1),
		           "kernel.type() == DataType<DT>::type && (kernel.rows == 1 || "
		           "kernel.cols == "
		           "1)",
		           "vez::RowFilter<ST, DT, VecOp>::RowFilter(const vez::Mat&, int, const "
		           "VecOp&)");
	}

	void operator()(const uchar *src, uchar *dst, int width, int cn) override
	{
		const ST *S = reinterpret_cast<const ST *>(src);
		DT *D = reinterpret_cast<DT *>(dst);
		const DT *kx = reinterpret_cast<const DT *>(kernel.data);
		const int W = width * cn;
		for (int i = isSimdEnabled() ? vecOp(src, dst, width, cn) : 0; i < W; i++) {
			DT s = Wrap<DT>::mul(kx[0], (DT)S[i]);
			for (int k = 1; k < ksize; k++)
				s = Wrap<DT>::add(s, Wrap<DT>::mul(kx[k], (DT)S[i + k * cn]));
			D[i] = s;
		}
	}

	Mat kernel;
	VecOp vecOp;
};

// The shortcut each coefficient set takes in the pair loop; the tail always uses the general
// folded sum.
enum class SmallRowShape {
	None, // no pair loop: every element from the tail
	Copy,
	Sym3Smooth,  // [1 2 1]
	Sym3Laplace, // [1 -2 1]
	Sym3,
	Sym5Laplace, // [1 0 -2 0 1]
	Sym5,
	Anti3Difference, // [-1 0 1]
	Anti3,
	Anti5,
};

// The pair loop's shape of a centre-relative kernel kx[0..h] (kx[0] the centre).
template <typename DT>
SmallRowShape smallRowShape(const DT *kx, int ksize, bool symmetric)
{
	if (symmetric) {
		if (ksize == 1)
			return kx[0] == 1 ? SmallRowShape::Copy : SmallRowShape::None;
		if (ksize == 3)
			return kx[0] == 2 && kx[1] == 1    ? SmallRowShape::Sym3Smooth
			       : kx[0] == -2 && kx[1] == 1 ? SmallRowShape::Sym3Laplace
			                                   : SmallRowShape::Sym3;
		return kx[0] == -2 && kx[1] == 0 && kx[2] == 1 ? SmallRowShape::Sym5Laplace
		                                               : SmallRowShape::Sym5;
	}
	if (ksize == 1)
		return SmallRowShape::None;
	if (ksize == 3)
		return kx[0] == 0 && kx[1] == 1 ? SmallRowShape::Anti3Difference
		                                : SmallRowShape::Anti3;
	return SmallRowShape::Anti5;
}

// One element of the pair loop: S points at the element's centre tap, c is the channel step.
// The parentheses give the float evaluation order; int wraps.
template <typename DT, typename ST>
inline DT smallRowPair(SmallRowShape shape, const ST *S, int c, const DT *kx)
{
	using A = Wrap<DT>;
	// Only the taps the shape uses are read: a 1-tap kernel has no neighbours.
	const auto tap = [S, c](int t) { return (DT)S[t * c]; };
	switch (shape) {
	case SmallRowShape::Copy:
		return tap(0);
	case SmallRowShape::Sym3Smooth:
		return A::add(A::add(A::add(tap(0), tap(0)), tap(-1)), tap(1));
	case SmallRowShape::Sym3Laplace:
		return A::add(A::sub(tap(-1), A::add(tap(0), tap(0))), tap(1));
	case SmallRowShape::Sym3:
		return A::add(A::mul(A::add(tap(-1), tap(1)), kx[1]), A::mul(kx[0], tap(0)));
	case SmallRowShape::Sym5Laplace:
		return A::add(A::add(tap(-2), A::mul((DT)-2, tap(0))), tap(2));
	case SmallRowShape::Sym5:
		return A::add(A::add(A::mul(A::add(tap(-1), tap(1)), kx[1]), A::mul(kx[0], tap(0))),
		              A::mul(A::add(tap(-2), tap(2)), kx[2]));
	case SmallRowShape::Anti3Difference:
		return A::sub(tap(1), tap(-1));
	case SmallRowShape::Anti3:
		return A::mul(A::sub(tap(1), tap(-1)), kx[1]);
	case SmallRowShape::Anti5:
		return A::add(A::mul(A::sub(tap(2), tap(-2)), kx[2]),
		              A::mul(A::sub(tap(1), tap(-1)), kx[1]));
	case SmallRowShape::None:
		break;
	}
	return 0;
}

template <typename ST, typename DT, class VecOp>
class SymmRowSmallFilter : public RowFilter<ST, DT, VecOp> {
public:
	SymmRowSmallFilter(const Mat &kernel_, int anchor_, int symmetryType_, const VecOp &vecOp_)
	        : RowFilter<ST, DT, VecOp>(kernel_, anchor_, vecOp_), symmetryType(symmetryType_)
	{
		constexpr const char *kSignature = "vez::SymmRowSmallFilter<ST, DT, "
		                                   "VecOp>::SymmRowSmallFilter(const vez::Mat&, "
		                                   "int, int, const VecOp&)";
		VEZ_ASSERT((symmetryType & (KERNEL_SYMMETRICAL | KERNEL_ASYMMETRICAL)) != 0 &&
		                   this->ksize <= 5,
		           "(symmetryType & (KERNEL_SYMMETRICAL | KERNEL_ASYMMETRICAL)) != 0 && "
		           "this->ksize <= 5",
		           kSignature);
		// The fold reads the centre and h taps on each side: an even kernel has no centre.
		VEZ_ASSERT(this->ksize % 2 == 1, "this->ksize % 2 == 1", kSignature);
	}

	void operator()(const uchar *src, uchar *dst, int width, int cn) override
	{
		const int h = this->ksize / 2;
		const ST *S = reinterpret_cast<const ST *>(src) + h * cn;
		DT *D = reinterpret_cast<DT *>(dst);
		const DT *kx = reinterpret_cast<const DT *>(this->kernel.data) + h;
		const bool symmetric = (symmetryType & KERNEL_SYMMETRICAL) != 0;
		const SmallRowShape shape = smallRowShape(kx, this->ksize, symmetric);
		const int W = width * cn;
		int i = isSimdEnabled() ? this->vecOp(src, dst, width, cn) : 0;
		if (shape != SmallRowShape::None)
			for (; i + 2 <= W; i += 2) {
				D[i] = smallRowPair(shape, S + i, cn, kx);
				D[i + 1] = smallRowPair(shape, S + i + 1, cn, kx);
			}
		using A = Wrap<DT>;
		for (; i < W; i++) {
			DT s = A::mul(kx[0], (DT)S[i]);
			for (int m = 1; m <= h; m++) {
				const DT a = (DT)S[i + m * cn], b = (DT)S[i - m * cn];
				s = A::add(s,
				           A::mul(symmetric ? A::add(a, b) : A::sub(a, b), kx[m]));
			}
			D[i] = s;
		}
	}

	int symmetryType;
};

} // namespace vez
