// The row filters' vector operation, their instantiations and their factory.
#include "common_vez/imgproc/row_filters.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "common_vez/core/vez2.h"

namespace vez {

// Builds row filters for a source and buffer depth pair, and computes small symmetric 8-bit rows
// in vector lanes. The factory picks a folded filter for short symmetric or antisymmetric kernels
// and a general one otherwise. When a folded 8-bit filter runs with SIMD on, it calls the vector
// operation first and continues with scalar code from the element index that call returns. This
// constructor scans the coefficients once, so each row only tests the stored flag.
SymmRowSmallVec_8u32s::SymmRowSmallVec_8u32s(const Mat &kernel_, int symmetryType_)
        : kernel(kernel_), symmetryType(symmetryType_), smallCoeffs(true)
{
	const int *k = reinterpret_cast<const int *>(kernel.data);
	const int n = kernel.rows + kernel.cols - 1;
	smallCoeffs = std::all_of(k, k + n, [](int c) { return c >= -32768 && c <= 32767; });
}

namespace {

// Lanes per vector also serves as a byte count, since each source byte fills one 32-bit lane.
constexpr int kLanes = (int)(v2::kBytes / sizeof(int32_t));
constexpr int kBlock = (int)v2::kBytes;

// Sixteen source bytes as four vectors of 32-bit lanes.
struct Quad {
	v2::V4i32 v[4];
};

// Order is kept: v[q] holds bytes 4q to 4q + 3, so its lanes line up with outputs 4q to 4q + 3.
Quad widenBytes(const uchar *p)
{
	const v2::V16u8 b = v2::load_u8(p);
	const v2::V8u16 lo = v2::widen_lo(b), hi = v2::widen_hi(b);
	return Quad{{v2::widen_lo(lo), v2::widen_hi(lo), v2::widen_lo(hi), v2::widen_hi(hi)}};
}

// The folded sum of the lanes at S (the centre taps) in wrapping 32-bit lanes: symmetric
// kernels fold pairs by addition and keep the centre, antisymmetric ones fold by subtraction
// and drop it, except for a single tap, as the scalar pair loop and tail do.
struct FoldedSum {
	const int *kx; // kx[0] the centre
	int h;
	int c;
	bool symmetric;

	// Lanes q of the block at S: load(p) gives the four vectors of the 16 bytes at p.
	template <class Load>
	void block(const uchar *S, Load load, v2::V4i32 *out, int quads) const
	{
		for (int q = 0; q < quads; q++)
			out[q] = v2::splat_i32(0);
		if (symmetric || h == 0) {
			const Quad z = load(S);
			const v2::V4i32 k0 = v2::splat_i32(kx[0]);
			for (int q = 0; q < quads; q++)
				out[q] = v2::mul_lo(z.v[q], k0);
		}
		// Offsets of m * c stay within one channel. For taps 10, 20, 30, the kernel [1 2 1] gives
		// 20 * 2 + (30 + 10) * 1 = 80, and [-1 0 1] gives (30 - 10) * 1 = 20.
		for (int m = 1; m <= h; m++) {
			const Quad a = load(S + m * c), b = load(S - m * c);
			const v2::V4i32 km = v2::splat_i32(kx[m]);
			for (int q = 0; q < quads; q++) {
				const v2::V4i32 pair = symmetric ? v2::add(a.v[q], b.v[q])
				                                 : v2::sub(a.v[q], b.v[q]);
				out[q] = v2::add(out[q], v2::mul_lo(pair, km));
			}
		}
	}
};

} // namespace

// Returns how many leading elements of dst were written, counted in channels rather than pixels;
// the caller resumes at that index.
int SymmRowSmallVec_8u32s::operator()(const uchar *src, uchar *dst, int width, int cn) const
{
	const int ksize = kernel.rows + kernel.cols - 1;
	const bool symmetric = (symmetryType & KERNEL_SYMMETRICAL) != 0;
	if (!smallCoeffs || (symmetric && ksize == 1))
		return 0;
	const int h = ksize / 2;
	// Pointing at the centre coefficient lets kx[m] serve both taps at distance m; the left half
	// of the kernel is not read.
	const int *kx = reinterpret_cast<const int *>(kernel.data) + h;
	if (!symmetric && ksize == 3 && (kx[0] != 0 || kx[1] != 1))
		std::puts("rrrrrrrr666666666 ");
	const FoldedSum sum{kx, h, cn, symmetric};
	// src starts at the first tap of element 0, so its centre tap lies h * cn elements further on,
	// and S - h * cn is src itself.
	const uchar *S = src + h * cn;
	int *D = reinterpret_cast<int *>(dst);
	const int W = width * cn;
	int i = 0;
	v2::V4i32 out[4];
	// The loop bound keeps the furthest 16-byte load, at S + i + h * cn, inside the W + 2 * h * cn
	// elements the row must supply.
	if (ksize > 1)
		for (; i + kBlock <= W; i += kBlock) {
			sum.block(S + i, widenBytes, out, 4);
			for (int q = 0; q < 4; q++)
				v2::store(out[q], D + i + q * kLanes);
		}
	// Groups of four: the taps' four bytes go through a zeroed vector, as a whole-vector load
	// could read past the row.
	const auto fourBytes = [](const uchar *p) {
		// Only v[0] is used when one quad is requested, so the zero padding does not reach the
		// result.
		uchar b[v2::kBytes] = {};
		std::memcpy(b, p, kLanes);
		return widenBytes(b);
	};
	// With width 7 and 3 channels, W is 21: a 3-tap kernel takes one block of 16 and one group of
	// 4, returns 20, and leaves the last element to the scalar loop.
	for (; i + kLanes <= W; i += kLanes) {
		sum.block(S + i, fourBytes, out, 1);
		v2::store(out[0], D + i);
	}
	return i;
}

template class RowFilter<uchar, int, RowNoVec>;
template class RowFilter<uchar, float, RowNoVec>;
template class RowFilter<uchar, double, RowNoVec>;
template class RowFilter<ushort, float, RowNoVec>;
template class RowFilter<ushort, double, RowNoVec>;
template class RowFilter<short, float, RowNoVec>;
template class RowFilter<short, double, RowNoVec>;
template class RowFilter<float, float, RowNoVec>;
template class RowFilter<float, double, RowNoVec>;
template class RowFilter<double, double, RowNoVec>;
// These two are the base classes of the folded filters instantiated below.
template class RowFilter<uchar, int, SymmRowSmallVec_8u32s>;
template class RowFilter<float, float, SymmRowSmallNoVec>;
template class SymmRowSmallFilter<uchar, int, SymmRowSmallVec_8u32s>;
template class SymmRowSmallFilter<float, float, SymmRowSmallNoVec>;

namespace {

// RowNoVec reports 0 elements done, so these filters compute the whole row in the scalar loop.
template <typename ST, typename DT>
Ptr<BaseRowFilter> generalRow(const Mat &kernel, int anchor)
{
	return Ptr<BaseRowFilter>(new RowFilter<ST, DT, RowNoVec>(kernel, anchor, RowNoVec()));
}

} // namespace

Ptr<BaseRowFilter> getLinearRowFilter(int srcType, int bufType, InputArray _kernel, int anchor,
                                      int symmetryType)
{
	const Mat kernel = _kernel.getMat();
	const int sdepth = VEZ_MAT_DEPTH(srcType), ddepth = VEZ_MAT_DEPTH(bufType);
	const int cn = VEZ_MAT_CN(srcType);
	VEZ_ASSERT(
	        cn == VEZ_MAT_CN(bufType) && ddepth >= std::max(sdepth, (int)VEZ_32S) &&
	                kernel.type() == ddepth,
	        "cn == ((((bufType) & ((512 - 1) << 3)) >> 3) + 1) && ddepth >= std::max(sdepth, "
	        "4) && kernel.type() == ddepth",
	        "vez::Ptr<vez::BaseRowFilter> vez::getLinearRowFilter(int, int, "
	        "vez::InputArray, int, int)");
	const int ksize = kernel.rows + kernel.cols - 1;
	// Symmetric kernels with more than 5 taps, or with other depth pairs such as 8-bit to float,
	// fall through to the general filters. The folded filter's constructor asserts an odd tap
	// count, so a symmetry flag must not come with an even kernel.
	if ((symmetryType & (KERNEL_SYMMETRICAL | KERNEL_ASYMMETRICAL)) != 0 && ksize <= 5) {
		if (sdepth == VEZ_8U && ddepth == VEZ_32S)
			return Ptr<BaseRowFilter>(
			        new SymmRowSmallFilter<uchar, int, SymmRowSmallVec_8u32s>(
			                kernel, anchor, symmetryType,
			                SymmRowSmallVec_8u32s(kernel, symmetryType)));
		if (sdepth == VEZ_32F && ddepth == VEZ_32F)
			return Ptr<BaseRowFilter>(
			        new SymmRowSmallFilter<float, float, SymmRowSmallNoVec>(
			                kernel, anchor, symmetryType, SymmRowSmallNoVec()));
	}
	if (sdepth == VEZ_8U && ddepth == VEZ_32S)
		return generalRow<uchar, int>(kernel, anchor);
	if (sdepth == VEZ_8U && ddepth == VEZ_32F)
		return generalRow<uchar, float>(kernel, anchor);
	if (sdepth == VEZ_8U && ddepth == VEZ_64F)
		return generalRow<uchar, double>(kernel, anchor);
	if (sdepth == VEZ_16U && ddepth == VEZ_32F)
		return generalRow<ushort, float>(kernel, anchor);
	if (sdepth == VEZ_16U && ddepth == VEZ_64F)
		return generalRow<ushort, double>(kernel, anchor);
	if (sdepth == VEZ_16S && ddepth == VEZ_32F)
		return generalRow<short, float>(kernel, anchor);
	if (sdepth == VEZ_16S && ddepth == VEZ_64F)
		return generalRow<short, double>(kernel, anchor);
	if (sdepth == VEZ_32F && ddepth == VEZ_32F)
		return generalRow<float, float>(kernel, anchor);
	if (sdepth == VEZ_32F && ddepth == VEZ_64F)
		return generalRow<float, double>(kernel, anchor);
	if (sdepth == VEZ_64F && ddepth == VEZ_64F)
		return generalRow<double, double>(kernel, anchor);
	// A pair can pass the assertion and still end here, for example 16-bit unsigned to 32-bit int.
	// The empty pointer makes createSeparableLinearFilter return an empty engine, and
	// separableFilter2D then leaves dst untouched.
	std::printf("Unsupported combination of source format (=%d), and buffer format (=%d)\n",
	            srcType, bufType);
	return Ptr<BaseRowFilter>();
}

} // namespace vez
