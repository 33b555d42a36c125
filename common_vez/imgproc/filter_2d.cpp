// The 2-D linear filter's kernel preparation, instantiations, factories and whole-image entries.
#include "common_vez/imgproc/filter_2d.h"

#include <cstdio>
#include <cstring>

#include "vez/arithm.hpp"
#include "vez/imgproc.hpp"
#include "vez/imgproc_c.h"

namespace vez {

// Correlates an image with a 2-D kernel, at a cost that follows the kernel's non-zero
// coefficients. vez::filter2D asks createLinearFilter for an engine, which gets its filter from
// getLinearFilter; that converts the kernel to the sum type and lets pickFilter choose a Filter2D
// for the two depths. The Filter2D constructor calls preprocess2DKernel to copy the coefficients
// out. An unsupported depth pair travels back up as an empty pointer, so each caller tests for it
// before going on. The C entry vezFilter2D ends in the same path.
void preprocess2DKernel(const Mat &kernel, std::vector<Point> &coords, std::vector<uchar> &coeffs)
{
	const int ktype = kernel.type();
	// The whole type is compared with bare depth codes, so a kernel with several channels fails
	// here too.
	VEZ_ASSERT(ktype == VEZ_8U || ktype == VEZ_32S || ktype == VEZ_32F || ktype == VEZ_64F,
	           "ktype == 0 || ktype == 4 || ktype == 5 || ktype == 6",
	           "void vez::preprocess2DKernel(const vez::Mat&, std::vector<vez::Point_<int> >&, "
	           "std::vector<unsigned char>&)");
	VEZ_ASSERT(kernel.dims <= 2, "kernel.dims <= 2",
	           "void vez::preprocess2DKernel(const vez::Mat&, std::vector<vez::Point_<int> >&, "
	           "std::vector<unsigned char>&)");
	const size_t esz = kernel.elemSize();
	// An all-zero kernel still gets one entry, a zero coefficient at (0, 0), so the lists are not
	// empty and each output is just delta.
	const size_t n = std::max(CountNonZero(kernel), 1);
	coords.assign(n, Point(0, 0));
	coeffs.assign(n * esz, 0);
	size_t k = 0;
	for (int y = 0; y < kernel.rows; y++) {
		const uchar *row = kernel.ptr(y);
		for (int x = 0; x < kernel.cols; x++) {
			const uchar *e = row + x * esz;
			// This test must agree with CountNonZero, which sized the lists: one element more
			// would be written past their end. Comparing as numbers, not bytes, makes a floating
			// -0.0 count as zero.
			const bool nonzero = ktype == VEZ_8U    ? *e != 0
			                     : ktype == VEZ_32S ? *(const int *)e != 0
			                     : ktype == VEZ_32F ? *(const float *)e != 0
			                                        : *(const double *)e != 0;
			if (!nonzero)
				continue;
			// Positions count from the kernel's top-left corner, not from the anchor, since the
			// engine already shifts the rows it passes by the anchor. A 3x3 kernel with only its
			// centre set yields the single point (1, 1).
			coords[k] = Point(x, y);
			// Value k must stay paired with point k. Filter2D reads these bytes back as an array
			// of KT, so the third float starts at byte 8.
			std::memcpy(&coeffs[k * esz], e, esz);
			k++;
		}
	}
}

// These match the cases of pickFilter one for one.
template class Filter2D<uchar, Cast<float, uchar>, FilterNoVec>;
template class Filter2D<uchar, Cast<float, ushort>, FilterNoVec>;
template class Filter2D<uchar, Cast<float, short>, FilterNoVec>;
template class Filter2D<uchar, Cast<float, float>, FilterNoVec>;
template class Filter2D<uchar, Cast<double, double>, FilterNoVec>;
template class Filter2D<ushort, Cast<float, ushort>, FilterNoVec>;
template class Filter2D<ushort, Cast<float, float>, FilterNoVec>;
template class Filter2D<ushort, Cast<double, double>, FilterNoVec>;
template class Filter2D<short, Cast<float, short>, FilterNoVec>;
template class Filter2D<short, Cast<float, float>, FilterNoVec>;
template class Filter2D<short, Cast<double, double>, FilterNoVec>;
template class Filter2D<float, Cast<float, float>, FilterNoVec>;
template class Filter2D<double, Cast<double, double>, FilterNoVec>;

namespace {

template <typename ST, typename KT, typename DT>
Ptr<BaseFilter> sparseFilter(const Mat &kernel, Point anchor, double delta)
{
	using F = Filter2D<ST, Cast<KT, DT>, FilterNoVec>;
	return Ptr<BaseFilter>(new F(kernel, anchor, delta, Cast<KT, DT>(), FilterNoVec()));
}

Ptr<BaseFilter> pickFilter(int sdepth, int ddepth, const Mat &k, Point anchor, double delta)
{
	// Depth codes are below 8, so each pair gets its own number: 32F to 32F is 5 * 8 + 5 = 45.
	const int pair = sdepth * 8 + ddepth;
	switch (pair) {
	case VEZ_8U * 8 + VEZ_8U:
		return sparseFilter<uchar, float, uchar>(k, anchor, delta);
	case VEZ_8U * 8 + VEZ_16U:
		return sparseFilter<uchar, float, ushort>(k, anchor, delta);
	case VEZ_8U * 8 + VEZ_16S:
		return sparseFilter<uchar, float, short>(k, anchor, delta);
	case VEZ_8U * 8 + VEZ_32F:
		return sparseFilter<uchar, float, float>(k, anchor, delta);
	case VEZ_8U * 8 + VEZ_64F:
		// The coefficient type here must equal the kdepth chosen in getLinearFilter, or the
		// Filter2D constructor's type assertion fails.
		return sparseFilter<uchar, double, double>(k, anchor, delta);
	case VEZ_16U * 8 + VEZ_16U:
		return sparseFilter<ushort, float, ushort>(k, anchor, delta);
	case VEZ_16U * 8 + VEZ_32F:
		return sparseFilter<ushort, float, float>(k, anchor, delta);
	case VEZ_16U * 8 + VEZ_64F:
		return sparseFilter<ushort, double, double>(k, anchor, delta);
	case VEZ_16S * 8 + VEZ_16S:
		return sparseFilter<short, float, short>(k, anchor, delta);
	case VEZ_16S * 8 + VEZ_32F:
		return sparseFilter<short, float, float>(k, anchor, delta);
	case VEZ_16S * 8 + VEZ_64F:
		return sparseFilter<short, double, double>(k, anchor, delta);
	case VEZ_32F * 8 + VEZ_32F:
		return sparseFilter<float, float, float>(k, anchor, delta);
	case VEZ_64F * 8 + VEZ_64F:
		return sparseFilter<double, double, double>(k, anchor, delta);
	default:
		return Ptr<BaseFilter>();
	}
}

} // namespace

Ptr<BaseFilter> getLinearFilter(int srcType, int dstType, InputArray _kernel, Point anchor,
                                double delta, int bits)
{
	const Mat kernel = _kernel.getMat();
	const int sdepth = VEZ_MAT_DEPTH(srcType), ddepth = VEZ_MAT_DEPTH(dstType);
	// Passing this check does not mean the pair is supported: 32F to 64F gets through, yet
	// pickFilter has no case for it.
	VEZ_ASSERT(VEZ_MAT_CN(srcType) == VEZ_MAT_CN(dstType) && ddepth >= sdepth,
	           "cn == ((((dstType) & ((512 - 1) << 3)) >> 3) + 1) && ddepth >= sdepth",
	           "vez::Ptr<vez::BaseFilter> vez::getLinearFilter(int, int, vez::InputArray, "
	           "vez::Point, double, int)");
	anchor = normalizeAnchor(anchor, Size(kernel.cols, kernel.rows));
	const int kdepth = sdepth == VEZ_64F || ddepth == VEZ_64F ? VEZ_64F : VEZ_32F;
	Mat k = kernel;
	// Integer coefficients are taken as fixed point with bits fraction bits: with bits = 8, a 32S
	// value of 256 becomes 1.0.
	if (kernel.type() != kdepth)
		kernel.convertTo(k, kdepth,
		                 kernel.type() == VEZ_32S ? 1.0 / (1 << (bits & 31)) : 1.0, 0);
	Ptr<BaseFilter> filter = pickFilter(sdepth, ddepth, k, anchor, delta);
	if (filter.empty())
		std::printf(
		        "Unsupported combination of source format (=%d), and destination format "
		        "(=%d)\n",
		        srcType, dstType);
	return filter;
}

Ptr<FilterEngine> createLinearFilter(int srcType, int dstType, InputArray kernel, Point anchor,
                                     double delta, int rowBorderType, int columnBorderType,
                                     const Scalar &borderValue)
{
	srcType = VEZ_MAT_TYPE(srcType);
	dstType = VEZ_MAT_TYPE(dstType);
	VEZ_ASSERT(VEZ_MAT_CN(srcType) == VEZ_MAT_CN(dstType),
	           "cn == ((((_dstType) & ((512 - 1) << 3)) >> 3) + 1)",
	           "vez::Ptr<vez::FilterEngine> vez::createLinearFilter(int, int, vez::InputArray, "
	           "vez::Point, double, int, int, const Scalar&)");
	// With bits = 0 a 32S kernel keeps its values unscaled.
	const Ptr<BaseFilter> filter = getLinearFilter(srcType, dstType, kernel, anchor, delta, 0);
	if (filter.empty())
		return Ptr<FilterEngine>();
	// The buffer type is srcType because the engine's ring holds plain source rows for a
	// non-separable filter, and init asserts that the two are equal.
	return Ptr<FilterEngine>(
	        new FilterEngine(filter, Ptr<BaseRowFilter>(), Ptr<BaseColumnFilter>(), srcType,
	                         dstType, srcType, rowBorderType, columnBorderType, borderValue));
}

void filter2D(InputArray _src, OutputArray _dst, int ddepth, InputArray _kernel, Point anchor,
              double delta, int borderType)
{
	const Mat src = _src.getMat(), kernel = _kernel.getMat();
	// A negative ddepth asks for the source's own depth.
	if (ddepth < 0)
		ddepth = src.depth();
	const int dstType = VEZ_MAKETYPE(ddepth, src.channels());
	anchor = normalizeAnchor(anchor, Size(kernel.cols, kernel.rows));
	// The sparse filter serves every kernel size; the engine comes first, so an unsupported
	// pair leaves dst as the caller gave it.
	const Ptr<FilterEngine> engine =
	        createLinearFilter(src.type(), dstType, kernel, anchor, delta,
	                           borderType & ~BORDER_ISOLATED, -1, Scalar());
	if (engine.empty())
		return;
	_dst.create(src.size(), dstType);
	Mat dst = _dst.getMat();
	// The rectangle (0, 0, -1, -1) stands for all of src. Unless BORDER_ISOLATED is set, a src
	// that is a region of a larger image takes its border from the parent's pixels.
	engine->apply(src, dst, Rect(0, 0, -1, -1), Point(0, 0),
	              (borderType & BORDER_ISOLATED) != 0);
}

} // namespace vez

extern "C" void vezFilter2D(const VezArr *srcarr, VezArr *dstarr, const VezMat *kernelarr,
                            VezPoint anchor)
{
	const vez::Mat src = vez::vezarrToMat(srcarr), kernel = vez::vezarrToMat(kernelarr);
	vez::Mat dst = vez::vezarrToMat(dstarr);
	// With equal sizes and channels, and dst's own depth passed below, the create call in filter2D
	// finds a matching matrix and keeps its buffer. Otherwise it would allocate a new one and the
	// result would not reach the caller's array.
	VEZ_ASSERT(src.size() == dst.size() && src.channels() == dst.channels(),
	           "src.size() == dst.size() && src.channels() == dst.channels()",
	           "void vezFilter2D(const VezArr*, VezArr*, const VezMat*, VezPoint)");
	vez::filter2D(src, dst, dst.depth(), kernel, vez::Point(anchor.x, anchor.y), 0,
	              vez::BORDER_REPLICATE);
}
