// Raw element values of a scalar, and two plain-function utilities over matrix headers.
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <type_traits>

#include "common_vez/core/saturate.h"
#include "common_vez/core/vez_internal.h"
#include "vez/nary_mat_iterator.hpp"

namespace vez {

namespace {

// Writes cn values, then repeats them up to unroll_to, so buf must hold the larger of the two
// counts in elements of T. Integer types are rounded before they are saturated, so 300.0 stored as
// uchar becomes 255; floating types are only cast.
template <typename T>
void writeRounded(const Scalar &s, void *buf, int cn, int unroll_to)
{
	T *out = static_cast<T *>(buf);
	for (int i = 0; i < cn; i++) {
		if constexpr (std::is_floating_point_v<T>)
			out[i] = (T)s.val[i];
		else
			out[i] = saturate_cast<T>(roundHalfEven(s.val[i]));
	}
	// Each value is copied from cn places back, including places this loop has just filled. With
	// cn = 3 and unroll_to = 12 the three channels appear four times in order; an unroll_to of cn
	// or less adds nothing.
	for (int i = cn; i < unroll_to; i++)
		out[i] = out[i - cn];
}

} // namespace

// The depth picks the output type and the channel count says how many values of s are used. A
// depth without a case prints a message and leaves buf unwritten.
void scalarToRawData(const Scalar &s, void *buf, int type, int unroll_to)
{
	const int cn = VEZ_MAT_CN(type);
	VEZ_ASSERT(cn <= 4, "cn <= 4", "void vez::scalarToRawData(const Scalar&, void*, int, int)");
	switch (VEZ_MAT_DEPTH(type)) {
	case VEZ_8U:
		writeRounded<uchar>(s, buf, cn, unroll_to);
		break;
	case VEZ_8S:
		writeRounded<schar>(s, buf, cn, unroll_to);
		break;
	case VEZ_16U:
		writeRounded<ushort>(s, buf, cn, unroll_to);
		break;
	case VEZ_16S:
		writeRounded<short>(s, buf, cn, unroll_to);
		break;
	case VEZ_32S:
		writeRounded<int>(s, buf, cn, unroll_to);
		break;
	case VEZ_32F:
		writeRounded<float>(s, buf, cn, unroll_to);
		break;
	case VEZ_64F:
		writeRounded<double>(s, buf, cn, unroll_to);
		break;
	default:
		std::printf("VEZ_StsUnsupportedFormat :");
		break;
	}
}

} // namespace vez

using vez::Mat;

extern "C" void vezCrossProduct(const VezArr *srcA, const VezArr *, VezArr *dst)
{
	const Mat a = vez::vezarrToMat(srcA);
	const Mat d = vez::vezarrToMat(dst);
	VEZ_ASSERT(a.size() == d.size() && a.type() == d.type(),
	           "srcA.size() == dst.size() && srcA.type() == dst.type()",
	           "void vezCrossProduct(const VezArr*, const VezArr*, VezArr*)");
	std::puts("add code in VEZ_IMPL void vezCrossProduct");
}

namespace {

// Walks the elements of mat row by row (a continuous matrix as one row) and stores value(k) into
// element k.
template <typename T, typename F>
void fillElements(VezMat *mat, F value)
{
	const bool continuous = (mat->type & VEZ_MAT_CONT_FLAG) != 0;
	const int rows = continuous ? 1 : mat->rows;
	const int cols = continuous ? mat->rows * mat->cols : mat->cols;
	// The row pointer advances in units of T, so the byte step is converted to elements; a
	// continuous matrix is a single row and needs no pitch.
	const size_t pitch = continuous ? 0 : mat->step / sizeof(T);
	T *row = reinterpret_cast<T *>(mat->data);
	// The index runs on across rows, and value is called once per element in storage order. The
	// callers that accumulate a running sum rely on that.
	long k = 0;
	for (int y = 0; y < rows; y++, row += pitch)
		for (int x = 0; x < cols; x++)
			row[x] = value(k++);
}

} // namespace

extern "C" VezArr *vezFillRamp(VezArr *arr, double start, double end)
{
	VezMat local;
	VezMat *mat = vez::isMatHeaderWithData(arr) ? static_cast<VezMat *>(arr)
	                                            : vezGetMatHeader(arr, &local, nullptr, 0);
	// A header the check rejects, or one without data, is left alone: there is nothing to fill.
	if (!mat || !mat->data)
		return arr;
	// The end value is exclusive: five elements from 0 to 10 get a delta of 2 and hold 0, 2, 4, 6,
	// 8. The cast makes the element count a double product, which cannot overflow int.
	const double delta = (end - start) / ((double)mat->rows * mat->cols);
	switch (VEZ_MAT_TYPE(mat->type)) {
	case VEZ_32SC1: {
		const int ival = vez::roundHalfEven(start);
		const int idelta = vez::roundHalfEven(delta);
		// Integer stepping is used only when both start and delta are whole numbers. Otherwise the
		// sum is kept in double and each element rounded separately: 0 to 3 over four elements has
		// delta 0.75 and stores 0, 1, 2, 2.
		if (std::fabs(start - ival) < DBL_EPSILON &&
		    std::fabs(delta - idelta) < DBL_EPSILON) {
			// Wrapping integer steps, as the camera's 32-bit arithmetic does.
			fillElements<int>(mat, [&](long k) {
				// The arithmetic is unsigned because overflow of a signed int is undefined in C++.
				return (int)((unsigned)ival + (unsigned)idelta * (unsigned)k);
			});
		} else {
			double val = start;
			fillElements<int>(mat, [&](long) {
				const int v = vez::roundHalfEven(val);
				val += delta;
				return v;
			});
		}
		break;
	}
	case VEZ_32FC1: {
		// The sum stays in double and is narrowed only when stored, so float rounding does not
		// feed into later elements.
		double val = start;
		fillElements<float>(mat, [&](long) {
			const float v = (float)val;
			val += delta;
			return v;
		});
		break;
	}
	default:
		std::printf("VEZ_StsUnsupportedFormat:The function only supports 32sC1 and 32fC1 "
		            "datatypes");
		break;
	}
	return arr;
}
