// Image processing on vez::Mat: border copy, threshold, structuring elements and morphology. The
// filter engine and the border modes are in vez/filter_engine.hpp, the linear filters in
// vez/linear_filter.hpp.
#pragma once

#include <cfloat>

#include "vez/array_proxy.hpp"
#include "vez/filter_engine.hpp"
#include "vez/imgproc_c.h"
#include "vez/linear_filter.hpp"
#include "vez/ptr.hpp"
#include "vez/types.hpp"

namespace vez {

enum { MORPH_ERODE = 0, MORPH_DILATE = 1, MORPH_OPEN = 2, MORPH_CLOSE = 3 };
enum { MORPH_RECT = 0, MORPH_CROSS = 1, MORPH_ELLIPSE = 2 };

// The border value that never wins: under BORDER_CONSTANT the morphology factory replaces it by
// the extreme of the depth that an erosion (or dilation) never picks over an image pixel.
inline Scalar morphologyDefaultBorderValue()
{
	return Scalar(DBL_MAX, DBL_MAX, DBL_MAX, DBL_MAX);
}

// dst = src with top/bottom rows and left/right columns added, filled by borderType (optionally
// with BORDER_ISOLATED: never from src's parent) or, under BORDER_CONSTANT, with value.
void copyMakeBorder(InputArray src, OutputArray dst, int top, int bottom, int left, int right,
                    int borderType, const Scalar &value = Scalar());

// Thresholds an 8-bit single-channel src into dst, which the caller creates with src's size and
// type (src itself will do). thresh and maxval count by their truncated integer's low 8 bits.
// Other depths leave dst alone (16U and the rest with a line). Returns thresh.
double threshold(InputArray src, OutputArray dst, double thresh, double maxval, int threshold_type);

// A -1 component becomes the element's centre; the result must lie inside the element.
Point normalizeAnchor(Point anchor, Size ksize);
// The ksize.height x ksize.width 8U element of shape: 1 inside, 0 outside.
Mat getStructuringElement(int shape, Size ksize, Point anchor = Point(-1, -1));
// The matrix form and anchor of a plain element; NULL gives an empty kernel (the default 3 x 3
// rectangle) and anchor (1, 1).
void elementToMat(const IftConvKernel *element, Mat &kernel, Point &anchor);

// Row and column minimum (MORPH_ERODE) or maximum (MORPH_DILATE) filters of 8U or 32F data;
// other depths print two lines and give an empty Ptr.
Ptr<BaseRowFilter> getMorphologyRowFilter(int op, int type, int ksize, int anchor = -1);
Ptr<BaseColumnFilter> getMorphologyColumnFilter(int op, int type, int ksize, int anchor = -1);

// An engine for a kernel with no zero element and a depth of 8U or 32F; anything else prints
// the reason and gives an empty Ptr.
Ptr<FilterEngine>
createMorphologyFilter(int op, int type, InputArray kernel, Point anchor = Point(-1, -1),
                       int rowBorderType = BORDER_CONSTANT, int columnBorderType = -1,
                       const Scalar &borderValue = morphologyDefaultBorderValue());

// An empty kernel is the 3 x 3 rectangle; iterations passes of a rectangle run as one pass of
// the rectangle they add up to. Iterations 0 or a 1 x 1 kernel copy src. A kernel or depth the
// library cannot filter prints the reason and leaves dst untouched.
void morphologyOp(int op, InputArray src, OutputArray dst, InputArray kernel, Point anchor,
                  int iterations, int borderType, const Scalar &borderValue);
void erode(InputArray src, OutputArray dst, InputArray kernel, Point anchor = Point(-1, -1),
           int iterations = 1, int borderType = BORDER_CONSTANT,
           const Scalar &borderValue = morphologyDefaultBorderValue());
void dilate(InputArray src, OutputArray dst, InputArray kernel, Point anchor = Point(-1, -1),
            int iterations = 1, int borderType = BORDER_CONSTANT,
            const Scalar &borderValue = morphologyDefaultBorderValue());
// op MORPH_ERODE .. MORPH_CLOSE, 4 (dilation - erosion), 5 (src - opening), 6 (closing - src);
// the differences saturate on 8-bit data.
void morphologyEx(InputArray src, OutputArray dst, int op, InputArray kernel,
                  Point anchor = Point(-1, -1), int iterations = 1,
                  int borderType = BORDER_CONSTANT,
                  const Scalar &borderValue = morphologyDefaultBorderValue());

} // namespace vez
