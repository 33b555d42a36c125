// Depth conversion of whole arrays through the conversion kernels: Mat::convertTo and
// convertScaleAbs. A two-dimensional array goes to its kernel in one call, as one long row when
// source and destination are continuous; more dimensions go plane by plane.
#include <cfloat>
#include <climits>
#include <cmath>
#include <cstdint>

#include "common_vez/core/convert_kernels.h"
#include "common_vez/core/vez_internal.h"
#include "vez/array_proxy.hpp"
#include "vez/convert.hpp"
#include "vez/nary_mat_iterator.hpp"

namespace vez {

namespace {

// Runs func over src into d (created with src's sizes): rows of cn x cols values, or one row of
// them all when both are continuous and the count fits the row description's int.
void convertRows(const Mat &src, Mat &d, VeztFunc func, double *params)
{
	const int cn = src.channels();
	if (src.dims <= 2) {
		Size sz(src.cols * cn, src.rows);
		const int64_t all = (int64_t)sz.width * sz.height;
		if (src.isContinuous() && d.isContinuous() && all <= INT_MAX) {
			sz.width = (int)all;
			sz.height = 1;
		}
		func(src.data, src.step[0], nullptr, 0, d.data, d.step[0], &sz, params);
		return;
	}
	const Mat *arrays[] = {&src, &d};
	uchar *ptrs[2];
	NAryMatIterator it(arrays, ptrs, 2);
	Size sz((int)it.planeSize * cn, 1);
	for (size_t i = 0; i < it.planeCount; i++, ++it)
		func(ptrs[0], 0, nullptr, 0, ptrs[1], 0, &sz, params);
}

} // namespace

void Mat::convertTo(OutputArray dst, int rtype, double alpha, double beta) const
{
	constexpr const char *kSignature =
	        "void vez::Mat::convertTo(vez::OutputArray, int, double, double) const";
	const bool identity = std::fabs(alpha - 1) < DBL_EPSILON && std::fabs(beta) < DBL_EPSILON;
	if (rtype < 0) {
		rtype = dst.fixedType() ? dst.type() : type();
		// A fixed destination of another channel count would be written as if it had ours.
		VEZ_ASSERT(channels() == VEZ_MAT_CN(rtype),
		           "channels() == ((((dtype) & ((512 - 1) << 3)) >> 3) + 1)", kSignature);
	} else {
		rtype = VEZ_MAKETYPE(VEZ_MAT_DEPTH(rtype), channels());
	}
	const int sdepth = depth(), ddepth = VEZ_MAT_DEPTH(rtype);
	if (sdepth == ddepth && identity) {
		copyTo(dst);
		return;
	}
	// Holds the source block while dst, which may be this very matrix, is reallocated.
	const Mat src = *this;
	const VeztFunc func = sdepth == ddepth || !identity ? veztScaleTable[ddepth][sdepth]
	                                                    : veztTable[ddepth][sdepth];
	VEZ_ASSERT(func != nullptr, "func != 0", kSignature);
	double params[] = {alpha, beta};
	if (src.dims <= 2)
		dst.create(src.size(), rtype);
	else
		dst.create(src.dims, src.size.p, rtype);
	Mat d = dst.getMat();
	convertRows(src, d, func, params);
}

void convertScaleAbs(InputArray src_, OutputArray dst, double alpha, double beta)
{
	const Mat src = src_.getMat();
	dst.create(src.dims, src.size.p, VEZ_MAKETYPE(VEZ_8U, src.channels()));
	Mat d = dst.getMat();
	const VeztFunc func = veztScaleAbsTable[src.depth()];
	VEZ_ASSERT(func != nullptr, "func != 0",
	           "void vez::convertScaleAbs(vez::InputArray, vez::OutputArray, double, double)");
	double params[] = {alpha, beta};
	convertRows(src, d, func, params);
}

} // namespace vez
