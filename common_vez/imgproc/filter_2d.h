// The 2-D linear filter: a correlation with a kernel kept in sparse form (the positions and values
// of its non-zero coefficients), so zero coefficients cost nothing. Sums are formed in the
// coefficient type KT (float, or double when an end of the filter is 64F).
#pragma once

#include <vector>

#include "common_vez/imgproc/filter_arith.h"
#include "vez/filter_engine.hpp"
#include "vez/linear_filter.hpp"
#include "vez/vez_assert.h"
#include "vez/vez_mat.hpp"

namespace vez {

struct FilterNoVec {
	int operator()(const uchar **, uchar *, int) const { return 0; }
};

template <typename ST, class CastOp, class VecOp>
class Filter2D : public BaseFilter {
public:
	using KT = typename CastOp::type1;
	using DT = typename CastOp::rtype;

	Filter2D(const Mat &kernel, Point anchor_, double delta_, const CastOp &castOp_,
	         const VecOp &vecOp_)
	        : delta((KT)delta_), castOp(castOp_), vecOp(vecOp_)
	{
		anchor = anchor_;
		ksize = Size(kernel.cols, kernel.rows);
		VEZ_ASSERT(
		        kernel.type() == DataType<KT>::type, "_kernel.type() == DataType<KT>::type",
		        "vez::Filter2D<ST, CastOp, VecOp>::Filter2D(const vez::Mat&, vez::Point, "
		        "double, const CastOp&, const VecOp&)");
		preprocess2DKernel(kernel, kernelPoints, kernelValues);
		srcPointers.resize(kernelPoints.size());
	}

	void operator()(const uchar **src, uchar *dst, int dststep, int count, int width,
	                int cn) override
	{
		const KT *values = reinterpret_cast<const KT *>(kernelValues.data());
		const size_t n = kernelPoints.size();
		const int W = width * cn;
		for (; count > 0; count--, dst += dststep, src++) {
			for (size_t k = 0; k < n; k++)
				srcPointers[k] =
				        reinterpret_cast<const ST *>(src[kernelPoints[k].y]) +
				        kernelPoints[k].x * cn;
			DT *D = reinterpret_cast<DT *>(dst);
			for (int i = vecOp(src, dst, W); i < W; i++) {
				KT s = delta;
				for (size_t k = 0; k < n; k++)
					s = s + values[k] * (KT)srcPointers[k][i];
				D[i] = castOp(s);
			}
		}
	}

	std::vector<Point> kernelPoints;
	std::vector<uchar> kernelValues;
	std::vector<const ST *> srcPointers;
	KT delta;
	CastOp castOp;
	VecOp vecOp;
};

} // namespace vez
