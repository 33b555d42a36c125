// The box filter: the sum-filter factories, the choice of sum type and scale, and the whole-image
// entry.
#include <cstdint>
#include <cstdio>
#include <type_traits>

#include "common_vez/imgproc/sum_filters.h"
#include "vez/imgproc.hpp"
#include "vez/vez_assert.h"

namespace vez {

namespace {

// Filter and Base are named by the caller while Args is deduced, so make<RowSum<uchar, int>,
// BaseRowFilter>(ksize, anchor) builds the concrete filter and hands it over as a pointer to its
// base. Arguments travel by value, which suits the ints and doubles passed here.
template <class Filter, class Base, typename... Args>
Ptr<Base> make(Args... args)
{
	return Ptr<Base>(new Filter(args...));
}

// The sum depth is chosen first, then the source depth. Float sources pair only with a 64F sum and
// 32S sources only with a 32S sum. A pair not listed falls out of its switch to the empty pointer,
// which getRowSumFilter reports.
Ptr<BaseRowFilter> rowSumFor(int sdepth, int sumDepth, int ksize, int anchor)
{
	if (sumDepth == VEZ_32S) {
		switch (sdepth) {
		case VEZ_8U:
			return make<RowSum<uchar, int>, BaseRowFilter>(ksize, anchor);
		case VEZ_16U:
			return make<RowSum<ushort, int>, BaseRowFilter>(ksize, anchor);
		case VEZ_16S:
			return make<RowSum<short, int>, BaseRowFilter>(ksize, anchor);
		case VEZ_32S:
			return make<RowSum<int, int>, BaseRowFilter>(ksize, anchor);
		}
	} else if (sumDepth == VEZ_64F) {
		switch (sdepth) {
		case VEZ_8U:
			return make<RowSum<uchar, double>, BaseRowFilter>(ksize, anchor);
		case VEZ_16U:
			return make<RowSum<ushort, double>, BaseRowFilter>(ksize, anchor);
		case VEZ_16S:
			return make<RowSum<short, double>, BaseRowFilter>(ksize, anchor);
		case VEZ_32F:
			return make<RowSum<float, double>, BaseRowFilter>(ksize, anchor);
		case VEZ_64F:
			return make<RowSum<double, double>, BaseRowFilter>(ksize, anchor);
		}
	}
	return Ptr<BaseRowFilter>();
}

// ST is the type of the running sum that the row stage wrote, so it must match the sum depth the
// engine buffers. The scale is handed to the column filter because the row stage produces plain
// sums.
template <typename ST>
Ptr<BaseColumnFilter> columnSumInto(int ddepth, int ksize, int anchor, double scale)
{
	switch (ddepth) {
	case VEZ_8U:
		return make<ColumnSum<ST, uchar>, BaseColumnFilter>(ksize, anchor, scale);
	case VEZ_16U:
		return make<ColumnSum<ST, ushort>, BaseColumnFilter>(ksize, anchor, scale);
	case VEZ_16S:
		return make<ColumnSum<ST, short>, BaseColumnFilter>(ksize, anchor, scale);
	case VEZ_32S:
		// A rounded 64F sum may lie beyond the int range: no 64F-to-32S pair.
		if constexpr (std::is_same_v<ST, int>)
			return make<ColumnSum<ST, int>, BaseColumnFilter>(ksize, anchor, scale);
		// With ST = double the branch above is discarded at compile time, so control comes here
		// and the caller gets the empty pointer.
		break;
	case VEZ_32F:
		return make<ColumnSum<ST, float>, BaseColumnFilter>(ksize, anchor, scale);
	case VEZ_64F:
		return make<ColumnSum<ST, double>, BaseColumnFilter>(ksize, anchor, scale);
	}
	return Ptr<BaseColumnFilter>();
}

// The limit of a normalised window's area up to which the source's largest window sum still fits
// the 32-bit sum.
int64_t intSumAreaLimit(int sdepth)
{
	switch (sdepth) {
	case VEZ_8U:
		// 255 * 2^23 = 2139095040, just below the int maximum of 2147483647.
		return 1 << 23;
	case VEZ_16U:
		// 65535 * 2^15 = 2147450880, which also still fits.
		return 1 << 15;
	default:
		// For 16S the negative end decides: 65536 values of -32768 add up to exactly -2147483648,
		// the lowest int.
		return 1 << 16;
	}
}

} // namespace

Ptr<BaseRowFilter> getRowSumFilter(int srcType, int sumType, int ksize, int anchor)
{
	VEZ_ASSERT(VEZ_MAT_CN(sumType) == VEZ_MAT_CN(srcType),
	           "((((sumType) & ((512 - 1) << 3)) >> 3) + 1) == ((((srcType) & ((512 - 1) << "
	           "3)) >> 3) + 1)",
	           "vez::Ptr<vez::BaseRowFilter> vez::getRowSumFilter(int, int, int, int)");
	// A negative anchor means the centre: ksize 5 gives 2, and an even ksize 4 also gives 2. This
	// must happen before the filter is built, since the filter is given the resolved value.
	if (anchor < 0)
		anchor = ksize / 2;
	Ptr<BaseRowFilter> filter =
	        rowSumFor(VEZ_MAT_DEPTH(srcType), VEZ_MAT_DEPTH(sumType), ksize, anchor);
	// An unsupported pair is not an assertion: it prints the full type codes, channels included,
	// and returns an empty pointer that the caller has to test.
	if (filter.empty())
		std::printf("Unsupported combination of source format (=%d), and buffer format "
		            "(=%d)\n",
		            srcType, sumType);
	return filter;
}

Ptr<BaseColumnFilter> getColumnSumFilter(int sumType, int dstType, int ksize, int anchor,
                                         double scale)
{
	VEZ_ASSERT(VEZ_MAT_CN(sumType) == VEZ_MAT_CN(dstType),
	           "((((sumType) & ((512 - 1) << 3)) >> 3) + 1) == ((((dstType) & ((512 - 1) << "
	           "3)) >> 3) + 1)",
	           "vez::Ptr<vez::BaseColumnFilter> vez::getColumnSumFilter(int, int, int, int, "
	           "double)");
	if (anchor < 0)
		anchor = ksize / 2;
	const int ddepth = VEZ_MAT_DEPTH(dstType);
	// A sum depth other than 32S or 64F leaves this empty and ends in the same message as an
	// unsupported destination.
	Ptr<BaseColumnFilter> filter;
	if (VEZ_MAT_DEPTH(sumType) == VEZ_32S)
		filter = columnSumInto<int>(ddepth, ksize, anchor, scale);
	else if (VEZ_MAT_DEPTH(sumType) == VEZ_64F)
		filter = columnSumInto<double>(ddepth, ksize, anchor, scale);
	if (filter.empty())
		std::printf("Unsupported combination of sum format (=%d), and destination format "
		            "(=%d)\n",
		            sumType, dstType);
	return filter;
}

Ptr<FilterEngine> createBoxFilter(int srcType, int dstType, Size ksize, Point anchor,
                                  bool normalize, int borderType)
{
	const int sdepth = VEZ_MAT_DEPTH(srcType), cn = VEZ_MAT_CN(srcType);
	// The product is taken in 64 bits, as a 65536 x 65536 window has an area of 2^32, beyond int.
	const int64_t area = (int64_t)ksize.width * ksize.height;
	int sumDepth = VEZ_32S;
	// Floating sources need the 64F sum at any size. A normalised 8U 3 x 3 box has area 9, far
	// under the limit, so it keeps 32S and gets scale 1/9. The area plays no part when normalize
	// is false.
	if (sdepth >= VEZ_32F || (normalize && area > intSumAreaLimit(sdepth)))
		sumDepth = VEZ_64F;
	const int sumType = VEZ_MAKETYPE(sumDepth, cn);
	const double scale = normalize ? 1.0 / (double)area : 1.0;

	// Both factories run, so a caller sees every unsupported half of the pair.
	const Ptr<BaseRowFilter> rowFilter =
	        getRowSumFilter(srcType, sumType, ksize.width, anchor.x);
	const Ptr<BaseColumnFilter> columnFilter =
	        getColumnSumFilter(sumType, dstType, ksize.height, anchor.y, scale);
	// Either half missing makes the engine unusable; the factories have already printed the
	// reason.
	if (rowFilter.empty() || columnFilter.empty())
		return Ptr<FilterEngine>();
	return Ptr<FilterEngine>(new FilterEngine(Ptr<BaseFilter>(), rowFilter, columnFilter,
	                                          srcType, dstType, sumType, borderType, -1,
	                                          Scalar(0, 0, 0, 0)));
}

void boxFilter(InputArray src_, OutputArray dst_, int ddepth, Size ksize, Point anchor,
               bool normalize, int borderType)
{
	const Mat src = src_.getMat();
	const Size size = src.size();
	const int sdepth = src.depth(), cn = src.channels();
	if (ddepth < 0)
		ddepth = sdepth;
	// The engine takes bare modes; the flag only keeps the parent's pixels out.
	const bool isolated = (borderType & BORDER_ISOLATED) != 0;
	borderType &= ~BORDER_ISOLATED;
	if (normalize && borderType != BORDER_REPLICATE) {
		if (size.height == 1) {
			ksize.height = 1;
			anchor.y = 0;
		}
		if (size.width == 1) {
			ksize.width = 1;
			anchor.x = 0;
		}
	}
	// The mask keeps only the depth bits, so channel bits in ddepth are dropped and the channel
	// count comes from the source.
	const int dstType = VEZ_MAKETYPE(ddepth & 7, cn);
	const Ptr<FilterEngine> f =
	        createBoxFilter(src.type(), dstType, ksize, anchor, normalize, borderType);
	// Returning before create leaves the destination as the caller passed it when the pair of
	// types is unsupported.
	if (f.empty())
		return;
	dst_.create(size, dstType);
	Mat dst = dst_.getMat();
	f->apply(src, dst, Rect(0, 0, -1, -1), Point(0, 0), isolated);
}

} // namespace vez
