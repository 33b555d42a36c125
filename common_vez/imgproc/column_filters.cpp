// The column filters' vector operation, their instantiations and their factory.
#include "common_vez/imgproc/column_filters.h"

#include <algorithm>
#include <cstdio>

#include "common_vez/core/vez2.h"

namespace vez {

// The delta goes through the same sumFromDouble<int> as the one in ColumnFilter, so the columns
// done here and those left to the scalar loop add the same value.
SymmColumnSmallVec_32s16s::SymmColumnSmallVec_32s16s(const Mat &kernel, int symmetryType_, int bits,
                                                     double delta_)
        : symmetryType(symmetryType_), delta(sumFromDouble<int>(delta_))
{
	constexpr const char *kSignature =
	        "vez::SymmColumnSmallVec_32s16s::SymmColumnSmallVec_32s16s("
	        "const vez::Mat&, int, int, double)";
	// The operator treats a missing KERNEL_SYMMETRICAL flag as antisymmetric, so a kernel with
	// neither flag would be computed with the wrong formula.
	VEZ_ASSERT((symmetryType & (KERNEL_SYMMETRICAL | KERNEL_ASYMMETRICAL)) != 0,
	           "(symmetryType & (KERNEL_SYMMETRICAL | KERNEL_ASYMMETRICAL)) != 0", kSignature);
	// A 1 x 3 and a 3 x 1 kernel both give 3. The operator narrows its sums without a shift, which
	// is why bits has to be 0.
	VEZ_ASSERT(bits == 0 && kernel.type() == VEZ_32SC1 && kernel.rows + kernel.cols - 1 == 3,
	           "bits == 0 && kernel.type() == CV_32SC1 && kernel.rows + kernel.cols - 1 == 3",
	           kSignature);
	// The taps are copied out in order for either orientation, so the operator never needs the
	// kernel again.
	for (int i = 0; i < 3; i++)
		taps[i] = kernel.rows == 1 ? kernel.at<int>(0, i) : kernel.at<int>(i, 0);
}

// In 32-bit integers every shortcut of the scalar table is c0 M + c1 (A + B) + delta
// (symmetric) or c0 M + c1 (B - A) + delta, so one formula serves them all.
int SymmColumnSmallVec_32s16s::operator()(const uchar **rows, uchar *dst, int width) const
{
	// Two vectors of 32-bit sums fill one vector of shorts, so with 4 lanes each step writes 8
	// outputs.
	constexpr int kLanes = (int)(v2::kBytes / sizeof(int32_t));
	constexpr int kStep = 2 * kLanes;
	// The rows are indexed around the centre: the caller must pass a pointer to the middle entry,
	// as SymmColumnSmallFilter does with src + 1, or rows[-1] reads before the array.
	const int *A = reinterpret_cast<const int *>(rows[-1]);
	const int *M = reinterpret_cast<const int *>(rows[0]);
	const int *B = reinterpret_cast<const int *>(rows[1]);
	short *D = reinterpret_cast<short *>(dst);
	const bool symmetric = (symmetryType & KERNEL_SYMMETRICAL) != 0;
	// Only the centre tap and the one after it are used; the tap before the centre is taken to be
	// its mirror, negated in the antisymmetric case. For [1 2 1] and A, M, B = 10, 20, 30 the sum
	// is 2 * 20 + 1 * (10 + 30) = 80.
	const v2::V4i32 c0 = v2::splat_i32(taps[1]), c1 = v2::splat_i32(taps[2]);
	const v2::V4i32 d = v2::splat_i32(delta);
	const auto sum = [&](int x) {
		const v2::V4i32 a = v2::load_i32(A + x), b = v2::load_i32(B + x);
		const v2::V4i32 pair = symmetric ? v2::add(a, b) : v2::sub(b, a);
		// The low half of each product is kept, so an overflowing sum wraps in its lane;
		// saturation comes only at the narrowing.
		return v2::add(v2::add(v2::mul_lo(c0, v2::load_i32(M + x)), v2::mul_lo(c1, pair)),
		               d);
	};
	int x = 0;
	// Only whole steps run, so nothing past width is read or written. With 8 outputs a step, width
	// 21 stops at x = 16 and the last 5 columns go to the caller's scalar loop.
	for (; x + kStep <= width; x += kStep)
		v2::store(v2::narrow_sat(sum(x), sum(x + kLanes)), D + x);
	// This is the first column not yet written, where the caller's scalar loop resumes; 0 means
	// the row was too short for one step.
	return x;
}

// Explicit instantiation compiles all members of these classes here. The ColumnFilter and
// SymmColumnFilter entries with a small vector operation are needed as bases of the small filters.
template class ColumnFilter<FixedPtCastEx<int, uchar>, ColumnNoVec>;
template class ColumnFilter<Cast<float, uchar>, ColumnNoVec>;
template class ColumnFilter<Cast<double, uchar>, ColumnNoVec>;
template class ColumnFilter<Cast<float, ushort>, ColumnNoVec>;
template class ColumnFilter<Cast<double, ushort>, ColumnNoVec>;
template class ColumnFilter<Cast<float, short>, ColumnNoVec>;
template class ColumnFilter<Cast<double, short>, ColumnNoVec>;
template class ColumnFilter<Cast<float, float>, ColumnNoVec>;
template class ColumnFilter<Cast<double, double>, ColumnNoVec>;
template class ColumnFilter<Cast<int, short>, ColumnNoVec>;
template class ColumnFilter<Cast<int, short>, SymmColumnSmallVec_32s16s>;
template class ColumnFilter<Cast<float, float>, SymmColumnSmallNoVec>;
template class SymmColumnFilter<FixedPtCastEx<int, uchar>, ColumnNoVec>;
template class SymmColumnFilter<Cast<float, uchar>, ColumnNoVec>;
template class SymmColumnFilter<Cast<double, uchar>, ColumnNoVec>;
template class SymmColumnFilter<Cast<float, ushort>, ColumnNoVec>;
template class SymmColumnFilter<Cast<double, ushort>, ColumnNoVec>;
template class SymmColumnFilter<Cast<float, short>, ColumnNoVec>;
template class SymmColumnFilter<Cast<double, short>, ColumnNoVec>;
template class SymmColumnFilter<Cast<float, float>, ColumnNoVec>;
template class SymmColumnFilter<Cast<double, double>, ColumnNoVec>;
template class SymmColumnFilter<Cast<int, short>, ColumnNoVec>;
template class SymmColumnFilter<Cast<int, short>, SymmColumnSmallVec_32s16s>;
template class SymmColumnFilter<Cast<float, float>, SymmColumnSmallNoVec>;
// These three are the small filters the factory below can build.
template class SymmColumnSmallFilter<FixedPtCastEx<int, uchar>, ColumnNoVec>;
template class SymmColumnSmallFilter<Cast<int, short>, SymmColumnSmallVec_32s16s>;
template class SymmColumnSmallFilter<Cast<float, float>, SymmColumnSmallNoVec>;

namespace {

// The general filter of a cast: folded when the kernel carries a symmetry flag.
template <class CastOp>
Ptr<BaseColumnFilter> generalColumn(const Mat &kernel, int anchor, double delta, int symmetryType,
                                    const CastOp &castOp = CastOp())
{
	// Folding shares one multiplication between two mirrored rows: a symmetric 5-tap kernel takes
	// 3 instead of 5. SymmColumnFilter asserts an odd ksize, so a flagged kernel of even length
	// stops there.
	if (symmetryType & (KERNEL_SYMMETRICAL | KERNEL_ASYMMETRICAL))
		return Ptr<BaseColumnFilter>(new SymmColumnFilter<CastOp, ColumnNoVec>(
		        kernel, anchor, delta, symmetryType, castOp, ColumnNoVec()));
	return Ptr<BaseColumnFilter>(new ColumnFilter<CastOp, ColumnNoVec>(kernel, anchor, delta,
	                                                                   castOp, ColumnNoVec()));
}

template <typename ST>
Ptr<BaseColumnFilter> castColumn(int ddepth, const Mat &kernel, int anchor, double delta,
                                 int symmetryType)
{
	switch (ddepth) {
	case VEZ_8U:
		return generalColumn<Cast<ST, uchar>>(kernel, anchor, delta, symmetryType);
	case VEZ_16U:
		return generalColumn<Cast<ST, ushort>>(kernel, anchor, delta, symmetryType);
	case VEZ_16S:
		return generalColumn<Cast<ST, short>>(kernel, anchor, delta, symmetryType);
	// This label is 32F for float and 64F for double, so a 64F buffer with a 32F destination has
	// no case and gets the empty pointer.
	case DataType<ST>::depth:
		return generalColumn<Cast<ST, ST>>(kernel, anchor, delta, symmetryType);
	default:
		return Ptr<BaseColumnFilter>();
	}
}

Ptr<BaseColumnFilter> intColumn(int ddepth, const Mat &kernel, int anchor, double delta,
                                int symmetryType, int bits)
{
	// True for either kind of symmetry, as the folded filters tell the two apart themselves from
	// symmetryType.
	const bool symmetric = (symmetryType & (KERNEL_SYMMETRICAL | KERNEL_ASYMMETRICAL)) != 0;
	const int ksize = kernel.rows + kernel.cols - 1;
	if (ddepth == VEZ_8U) {
		// This cast has state, the number of fraction bits to remove, so it is built here and
		// passed along instead of being default-constructed.
		const FixedPtCastEx<int, uchar> cast(bits);
		if (symmetric && ksize == 3)
			return Ptr<BaseColumnFilter>(
			        new SymmColumnSmallFilter<FixedPtCastEx<int, uchar>, ColumnNoVec>(
			                kernel, anchor, delta, symmetryType, cast, ColumnNoVec()));
		return generalColumn(kernel, anchor, delta, symmetryType, cast);
	}
	// From a 32S buffer, 16S output exists only for kernels with a symmetry flag; other depths and
	// plain kernels are reported as unsupported by the caller.
	if (ddepth != VEZ_16S || !symmetric)
		return Ptr<BaseColumnFilter>();
	// The bits test has to guard this branch because the vector operation's constructor asserts
	// bits == 0.
	if (ksize == 3 && bits == 0)
		return Ptr<BaseColumnFilter>(
		        new SymmColumnSmallFilter<Cast<int, short>, SymmColumnSmallVec_32s16s>(
		                kernel, anchor, delta, symmetryType, Cast<int, short>(),
		                SymmColumnSmallVec_32s16s(kernel, symmetryType, 0, delta)));
	return generalColumn<Cast<int, short>>(kernel, anchor, delta, symmetryType);
}

} // namespace

Ptr<BaseColumnFilter> getLinearColumnFilter(int bufType, int dstType, InputArray _kernel,
                                            int anchor, int symmetryType, double delta, int bits)
{
	const Mat kernel = _kernel.getMat();
	const int sdepth = VEZ_MAT_DEPTH(bufType), ddepth = VEZ_MAT_DEPTH(dstType);
	const int cn = VEZ_MAT_CN(dstType);
	// The buffer must be 32S, 32F or 64F and no narrower than the destination. A type equals its
	// bare depth only with one channel, so the last test demands a single-channel kernel of the
	// buffer's depth, which the filters read directly as ST.
	VEZ_ASSERT(
	        cn == VEZ_MAT_CN(bufType) && sdepth >= std::max(ddepth, (int)VEZ_32S) &&
	                kernel.type() == sdepth,
	        "cn == ((((bufType) & ((512 - 1) << 3)) >> 3) + 1) && sdepth >= std::max(ddepth, "
	        "4) && kernel.type() == sdepth",
	        "vez::Ptr<vez::BaseColumnFilter> vez::getLinearColumnFilter(int, int, "
	        "vez::InputArray, int, int, double, int)");
	const bool symmetric = (symmetryType & (KERNEL_SYMMETRICAL | KERNEL_ASYMMETRICAL)) != 0;
	// For a row or column kernel this is its length: 1 x 5 gives 1 + 5 - 1 = 5.
	const int ksize = kernel.rows + kernel.cols - 1;
	Ptr<BaseColumnFilter> filter;
	// The order matters: the three-tap float case must come before the general 32F branch, which
	// would otherwise take it. Only the 32S branch uses bits, and the anchor is passed on as
	// given, without a negative value being resolved here.
	if (sdepth == VEZ_32S)
		filter = intColumn(ddepth, kernel, anchor, delta, symmetryType, bits);
	else if (sdepth == VEZ_32F && ddepth == VEZ_32F && symmetric && ksize == 3)
		filter = Ptr<BaseColumnFilter>(
		        new SymmColumnSmallFilter<Cast<float, float>, SymmColumnSmallNoVec>(
		                kernel, anchor, delta, symmetryType, Cast<float, float>(),
		                SymmColumnSmallNoVec()));
	else if (sdepth == VEZ_32F)
		filter = castColumn<float>(ddepth, kernel, anchor, delta, symmetryType);
	else if (sdepth == VEZ_64F)
		filter = castColumn<double>(ddepth, kernel, anchor, delta, symmetryType);
	if (filter.empty())
		std::printf(
		        " Unsupported combination of buffer format (=%d), and destination format "
		        "(=%d)\n",
		        bufType, dstType);
	return filter;
}

} // namespace vez
