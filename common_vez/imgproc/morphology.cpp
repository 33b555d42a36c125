// Erosion, dilation and their compounds on whole matrices, through one engine of the separable
// minimum/maximum filters. Only rectangles (kernels with no zero element) of 8U or 32F data are
// filtered; anything else is refused with the reason before dst is touched.
#include <algorithm>
#include <cfloat>
#include <cstdint>
#include <cstdio>

#include "common_vez/imgproc/extremum3x3.h"
#include "vez/arithm.hpp"
#include "vez/imgproc.hpp"
#include "vez/simd_switch.hpp"
#include "vez/vez_assert.h"

namespace vez {

namespace {

bool isDefaultBorderValue(const Scalar &v)
{
	return v[0] == DBL_MAX && v[1] == DBL_MAX && v[2] == DBL_MAX && v[3] == DBL_MAX;
}

// The border value that never lowers an erosion nor raises a dilation.
Scalar neverWinningValue(int op, int depth)
{
	VEZ_ASSERT(depth == VEZ_8U || depth == VEZ_16U || depth == VEZ_16S || depth == VEZ_32F ||
	                   depth == VEZ_64F,
	           "depth == 0 || depth == 2 || depth == 3 || depth == 5 || depth == 6",
	           "vez::Ptr<vez::FilterEngine> vez::createMorphologyFilter(int, int, "
	           "vez::InputArray, vez::Point, int, int, const Scalar&)");
	double v = 0;
	switch (depth) {
	case VEZ_8U:
		v = op == MORPH_ERODE ? 255 : 0;
		break;
	case VEZ_16U:
		v = op == MORPH_ERODE ? 65535 : 0;
		break;
	case VEZ_16S:
		v = op == MORPH_ERODE ? 32767 : -32768;
		break;
	case VEZ_32F:
		v = op == MORPH_ERODE ? FLT_MAX : -FLT_MAX;
		break;
	default:
		v = op == MORPH_ERODE ? DBL_MAX : -DBL_MAX;
		break;
	}
	return Scalar(v, v, v, v);
}

// The engine of a full rectangle of ksize anchored at anchor; empty when the depth has no
// filters (the factories print why).
Ptr<FilterEngine> rectangleEngine(int op, int type, Size ksize, Point anchor, int rowBorderType,
                                  int columnBorderType, const Scalar &borderValue)
{
	Ptr<BaseRowFilter> rowFilter = getMorphologyRowFilter(op, type, ksize.width, anchor.x);
	Ptr<BaseColumnFilter> columnFilter =
	        getMorphologyColumnFilter(op, type, ksize.height, anchor.y);
	if (rowFilter.empty() || columnFilter.empty())
		return Ptr<FilterEngine>();
	Scalar value = borderValue;
	if ((rowBorderType == BORDER_CONSTANT || columnBorderType == BORDER_CONSTANT) &&
	    isDefaultBorderValue(borderValue))
		value = neverWinningValue(op, VEZ_MAT_DEPTH(type));
	return Ptr<FilterEngine>(new FilterEngine(Ptr<BaseFilter>(), rowFilter, columnFilter, type,
	                                          type, type, rowBorderType, columnBorderType,
	                                          value));
}

// The reach of n passes of an element of length k anchored at a, in one direction: n·a before
// and n·(k-1-a) after, each capped at twice the image length L, as 2L + 1 neighbouring
// coordinates already map onto every pixel under each border mode (and reach the constant).
// Computed in 64 bits, the length stays at most 4L + 1.
struct Reach {
	int length, anchor;
};

Reach foldedReach(int64_t n, int k, int a, int L)
{
	const int64_t cap = 2 * (int64_t)std::max(L, 1);
	const int64_t before = std::min(n * a, cap);
	const int64_t after = std::min(n * (k - 1 - a), cap);
	return Reach{(int)(before + after + 1), (int)before};
}

// The engine of one call: a rectangle (the default element, or a full kernel with iterations
// folded into one pass) or the kernel as given. Empty after the printed reason when the kernel or
// the depth cannot be filtered.
Ptr<FilterEngine> morphologyEngine(int op, const Mat &src, const Mat &K, Point anchor,
                                   int iterations, int borderType, const Scalar &borderValue)
{
	const Size ksize = K.data ? Size(K.cols, K.rows) : Size(3, 3);
	anchor = normalizeAnchor(anchor, ksize);
	// The default element stays centred: the caller's anchor only has to fit a 3 x 3 element.
	if (!K.data)
		anchor = Point(1, 1);
	const int64_t n = std::max(iterations, 1);
	if (!K.data || (n > 1 && CountNonZero(K) == K.rows * K.cols)) {
		// The engine reads a region's parent, so the lengths are the parent's.
		Size whole;
		Point ofs;
		src.locateROI(whole, ofs);
		const Reach h = foldedReach(n, ksize.width, anchor.x, whole.width);
		const Reach v = foldedReach(n, ksize.height, anchor.y, whole.height);
		return rectangleEngine(op, src.type(), Size(h.length, v.length),
		                       Point(h.anchor, v.anchor), borderType, borderType,
		                       borderValue);
	}
	return createMorphologyFilter(op, src.type(), K, anchor, borderType, borderType,
	                              borderValue);
}

// The centred 3x3 rectangle in one pass over 8-bit data, where the engine's border would add
// nothing to any window: replicated, reflected and mirrored coordinates repeat a pixel of the
// window, and the default constant never wins. A region of a larger parent reads the parent's
// pixels, and overlapping data needs the engine's ring of rows: both stay with the engine, as
// does the per-element path the switch chooses.
bool takesExtremum3x3(const Mat &S, const Mat &D, const Mat &K, Point anchor, int iterations,
                      int borderType, const Scalar &borderValue)
{
	if (!isSimdEnabled() || S.depth() != VEZ_8U || iterations > 1 || S.rows < 1)
		return false;
	if (K.data &&
	    (K.rows != 3 || K.cols != 3 || normalizeAnchor(anchor, Size(3, 3)) != Point(1, 1)))
		return false;
	const bool neutralBorder =
	        borderType == BORDER_REPLICATE || borderType == BORDER_REFLECT ||
	        borderType == BORDER_MIRROR ||
	        (borderType == BORDER_CONSTANT && isDefaultBorderValue(borderValue));
	const int64_t rowBytes = (int64_t)S.cols * S.channels();
	if (!neutralBorder || !extremum3x3Takes(S.channels(), rowBytes))
		return false;
	Size whole;
	Point ofs;
	S.locateROI(whole, ofs);
	if (whole != S.size())
		return false;
	const uintptr_t s0 = (uintptr_t)S.data, d0 = (uintptr_t)D.data;
	const uintptr_t s1 = s0 + (size_t)(S.rows - 1) * S.step + (size_t)rowBytes;
	const uintptr_t d1 = d0 + (size_t)(D.rows - 1) * D.step + (size_t)rowBytes;
	return s1 <= d0 || d1 <= s0;
}

bool copies(const Mat &K, int iterations)
{
	return iterations == 0 || (K.data && K.rows * K.cols == 1);
}

// dst = a - b element by element: saturating on 8-bit data, per element on float data. Other
// depths get here only when both operands are copies of src, whose difference is 0.
void difference(const Mat &a, const Mat &b, Mat &dst)
{
	if (a.depth() == VEZ_8U) {
		subtract(a, b, dst, emptyOutputArray());
		return;
	}
	if (a.depth() != VEZ_32F) {
		dst = Scalar(0);
		return;
	}
	const int n = a.cols * a.channels();
	for (int y = 0; y < a.rows; y++) {
		const float *pa = a.ptr<float>(y), *pb = b.ptr<float>(y);
		float *pd = dst.ptr<float>(y);
		for (int i = 0; i < n; i++)
			pd[i] = pa[i] - pb[i];
	}
}

} // namespace

Ptr<FilterEngine> createMorphologyFilter(int op, int type, InputArray kernel_, Point anchor,
                                         int rowBorderType, int columnBorderType,
                                         const Scalar &borderValue)
{
	const Mat K = kernel_.getMat();
	anchor = normalizeAnchor(anchor, Size(K.cols, K.rows));
	if (CountNonZero(K) != K.rows * K.cols) {
		std::puts("don't supported filter2d now");
		return Ptr<FilterEngine>();
	}
	return rectangleEngine(op, type, Size(K.cols, K.rows), anchor, rowBorderType,
	                       columnBorderType, borderValue);
}

void morphologyOp(int op, InputArray src_, OutputArray dst_, InputArray kernel_, Point anchor,
                  int iterations, int borderType, const Scalar &borderValue)
{
	const Mat K = kernel_.getMat();
	const Mat S = src_.getMat();
	if (copies(K, iterations)) {
		normalizeAnchor(anchor, K.data ? Size(K.cols, K.rows) : Size(3, 3));
		S.copyTo(dst_);
		return;
	}
	Ptr<FilterEngine> f =
	        morphologyEngine(op, S, K, anchor, iterations, borderType, borderValue);
	if (f.empty())
		return;
	dst_.create(S.size(), S.type());
	Mat D = dst_.getMat();
	if (takesExtremum3x3(S, D, K, anchor, iterations, borderType, borderValue)) {
		extremum3x3(op, S.data, S.step, D.data, D.step, S.rows, S.cols * S.channels(),
		            S.channels());
		return;
	}
	// A rectangle's passes were folded into one, and any other kernel was refused above.
	f->apply(S, D);
}

void erode(InputArray src, OutputArray dst, InputArray kernel, Point anchor, int iterations,
           int borderType, const Scalar &borderValue)
{
	morphologyOp(MORPH_ERODE, src, dst, kernel, anchor, iterations, borderType, borderValue);
}

void dilate(InputArray src, OutputArray dst, InputArray kernel, Point anchor, int iterations,
            int borderType, const Scalar &borderValue)
{
	morphologyOp(MORPH_DILATE, src, dst, kernel, anchor, iterations, borderType, borderValue);
}

void morphologyEx(InputArray src_, OutputArray dst_, int op, InputArray kernel_, Point anchor,
                  int iterations, int borderType, const Scalar &borderValue)
{
	if (op < MORPH_ERODE || op > 6) {
		std::printf("error VEZ_StsBadArg:unknown morphological operation");
		std::fflush(stdout);
		return;
	}
	const Mat S = src_.getMat();
	const Mat K = kernel_.getMat();
	// Every step below can filter when this one can: refuse before dst is created.
	if (!copies(K, iterations) &&
	    morphologyEngine(MORPH_ERODE, S, K, anchor, iterations, borderType, borderValue)
	            .empty())
		return;
	dst_.create(S.size(), S.type());
	Mat D = dst_.getMat();
	Mat T;
	auto run = [&](int step, const Mat &from, Mat &to) {
		morphologyOp(step, from, to, K, anchor, iterations, borderType, borderValue);
	};
	switch (op) {
	case MORPH_ERODE:
	case MORPH_DILATE:
		run(op, S, D);
		break;
	case MORPH_OPEN:
		run(MORPH_ERODE, S, D);
		run(MORPH_DILATE, D, D);
		break;
	case MORPH_CLOSE:
		run(MORPH_DILATE, S, D);
		run(MORPH_ERODE, D, D);
		break;
	case 4: // gradient: dilation - erosion
		run(MORPH_ERODE, S, T);
		run(MORPH_DILATE, S, D);
		difference(D, T, D);
		break;
	case 5: // top hat: src - opening
		run(MORPH_ERODE, S, T);
		run(MORPH_DILATE, T, T);
		difference(S, T, D);
		break;
	default: // black hat: closing - src
		run(MORPH_DILATE, S, T);
		run(MORPH_ERODE, T, T);
		difference(T, S, D);
		break;
	}
}

} // namespace vez
