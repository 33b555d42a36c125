// Kernel analysis and the separable linear filter: the buffer type, 8-bit fixed point where the
// kernels allow it exactly, and the engine over the row and column filters.
#include <algorithm>
#include <cfloat>
#include <cmath>

#include "common_vez/core/saturate.h"
#include "vez/imgproc.hpp"
#include "vez/vez_assert.h"

namespace vez {

int getKernelType(InputArray _kernel, Point anchor)
{
	const Mat kernel = _kernel.getMat();
	VEZ_ASSERT(kernel.channels() == 1, "_kernel.channels() == 1",
	           "int vez::getKernelType(vez::InputArray, vez::Point)");
	Mat k;
	kernel.convertTo(k, VEZ_64F, 1, 0);
	const int n = k.rows * k.cols;
	int type = KERNEL_SMOOTHING | KERNEL_INTEGRAL;
	if ((k.rows == 1 || k.cols == 1) && k.cols == 2 * anchor.x + 1 &&
	    k.rows == 2 * anchor.y + 1)
		type |= KERNEL_SYMMETRICAL | KERNEL_ASYMMETRICAL;
	const double *c = n > 0 ? k.ptr<double>() : nullptr;
	double sum = 0;
	for (int i = 0; i < n; i++) {
		const double a = c[i], b = c[n - 1 - i];
		if (a != b)
			type &= ~KERNEL_SYMMETRICAL;
		if (a != -b)
			type &= ~KERNEL_ASYMMETRICAL;
		if (a < 0)
			type &= ~KERNEL_SMOOTHING;
		// The guarded rounding clamps values beyond the int range and sends NaN to 0, so
		// neither compares equal to its rounding.
		if (a != (double)roundHalfEven(a))
			type &= ~KERNEL_INTEGRAL;
		sum += a;
	}
	// A NaN or infinite sum is not 1 either, though the relative tolerance would admit it.
	if (n <= 0 || !std::isfinite(sum) ||
	    std::fabs(sum - 1) > FLT_EPSILON * (std::fabs(sum) + 1))
		type &= ~KERNEL_SMOOTHING;
	return type;
}

namespace {

// The kernel as a matrix of depth, scaled; shared unconverted when nothing changes.
Mat preparedKernel(const Mat &kernel, int depth, double scale)
{
	if (kernel.type() == depth && scale == 1)
		return kernel;
	Mat k;
	kernel.convertTo(k, depth, scale, 0);
	return k;
}

int tapCount(const Mat &kernel)
{
	return kernel.rows + kernel.cols - 1;
}

Point kernelAnchor(const Mat &kernel, int a)
{
	return kernel.rows == 1 ? Point(a, 0) : Point(0, a);
}

} // namespace

Ptr<FilterEngine> createSeparableLinearFilter(int srcType, int dstType, InputArray _rowKernel,
                                              InputArray _columnKernel, Point anchor, double delta,
                                              int rowBorderType, int columnBorderType,
                                              const Scalar &borderValue)
{
	const Mat rowKernel = _rowKernel.getMat(), columnKernel = _columnKernel.getMat();
	srcType = VEZ_MAT_TYPE(srcType);
	dstType = VEZ_MAT_TYPE(dstType);
	const int sdepth = VEZ_MAT_DEPTH(srcType), ddepth = VEZ_MAT_DEPTH(dstType);
	const int cn = VEZ_MAT_CN(srcType);
	VEZ_ASSERT(cn == VEZ_MAT_CN(dstType), "cn == ((((_dstType) & ((512 - 1) << 3)) >> 3) + 1)",
	           "vez::Ptr<vez::FilterEngine> vez::createSeparableLinearFilter(int, int, "
	           "vez::InputArray, vez::InputArray, vez::Point, double, int, int, const "
	           "Scalar&)");
	if (anchor.x < 0)
		anchor.x = tapCount(rowKernel) / 2;
	if (anchor.y < 0)
		anchor.y = tapCount(columnKernel) / 2;
	const int rtype = getKernelType(rowKernel, kernelAnchor(rowKernel, anchor.x));
	const int ctype = getKernelType(columnKernel, kernelAnchor(columnKernel, anchor.y));

	constexpr int kSymmetry = KERNEL_SYMMETRICAL | KERNEL_ASYMMETRICAL;
	int bdepth = std::max({(int)VEZ_32F, sdepth, ddepth});
	int bits = -1;
	if (sdepth == VEZ_8U) {
		const int smooth = KERNEL_SYMMETRICAL | KERNEL_SMOOTHING;
		if (rtype == smooth && ctype == smooth && ddepth == VEZ_8U)
			bits = 8;
		else if ((rtype & kSymmetry) && (ctype & kSymmetry) &&
		         (rtype & ctype & KERNEL_INTEGRAL) && ddepth == VEZ_16S)
			bits = 0;
	}
	double scale = 1;
	if (bits >= 0) {
		bdepth = VEZ_32S;
		scale = (double)(1 << bits);
		delta *= scale * scale;
	}
	const Mat rk = preparedKernel(rowKernel, bdepth, scale);
	const Mat ck = preparedKernel(columnKernel, bdepth, scale);
	const int bufType = VEZ_MAKETYPE(bdepth, cn);
	// Both factories run, so each unsupported stage says so; the engine needs both filters.
	const Ptr<BaseRowFilter> rowFilter =
	        getLinearRowFilter(srcType, bufType, rk, anchor.x, rtype);
	const Ptr<BaseColumnFilter> columnFilter = getLinearColumnFilter(
	        bufType, dstType, ck, anchor.y, ctype, delta, std::max(2 * bits, 0));
	if (rowFilter.empty() || columnFilter.empty())
		return Ptr<FilterEngine>();
	return Ptr<FilterEngine>(new FilterEngine(Ptr<BaseFilter>(), rowFilter, columnFilter,
	                                          srcType, dstType, bufType, rowBorderType,
	                                          columnBorderType, borderValue));
}

void separableFilter2D(InputArray _src, OutputArray _dst, int ddepth, InputArray rowKernel,
                       InputArray columnKernel, Point anchor, double delta, int borderType)
{
	const Mat src = _src.getMat();
	if (ddepth < 0)
		ddepth = src.depth();
	const int dstType = VEZ_MAKETYPE(ddepth, src.channels());
	// The engine comes first: an unsupported pair leaves dst as the caller gave it.
	const Ptr<FilterEngine> engine =
	        createSeparableLinearFilter(src.type(), dstType, rowKernel, columnKernel, anchor,
	                                    delta, borderType & ~BORDER_ISOLATED, -1, Scalar());
	if (engine.empty())
		return;
	_dst.create(src.size(), dstType);
	Mat dst = _dst.getMat();
	engine->apply(src, dst, Rect(0, 0, -1, -1), Point(0, 0),
	              (borderType & BORDER_ISOLATED) != 0);
}

} // namespace vez
