// Image processing on vez::Mat: border copy, threshold, structuring elements, morphology, box
// filter, blur, adaptive threshold, contours and bounding rectangles. The filter engine and the
// border modes are in vez/filter_engine.hpp, the linear filters in vez/linear_filter.hpp.
#pragma once

#include <cfloat>
#include <vector>

#include "vez/array_proxy.hpp"
#include "vez/contours.hpp"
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

// The peak signal-to-noise ratio in dB of two 8-bit images of one size and type (about 361.2 when
// they are equal); neither may be empty.
double PSNR(InputArray src1, InputArray src2);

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

// The running-sum filters of the box filter, from a source to a sum type (32S or 64F) and from a
// sum to a destination type; an unsupported pair prints a line and gives an empty Ptr. A negative
// anchor is the window's centre. The column filter multiplies each sum by scale unless it is 1.
Ptr<BaseRowFilter> getRowSumFilter(int srcType, int sumType, int ksize, int anchor = -1);
Ptr<BaseColumnFilter> getColumnSumFilter(int sumType, int dstType, int ksize, int anchor = -1,
                                         double scale = 1);
// The window sum (or with normalize the mean) over ksize around anchor; sums are 32S unless the
// source is floating or a normalised window is too large for them. An unsupported pair of types
// prints the reason and gives an empty Ptr.
Ptr<FilterEngine> createBoxFilter(int srcType, int dstType, Size ksize,
                                  Point anchor = Point(-1, -1), bool normalize = true,
                                  int borderType = BORDER_REPLICATE);
// dst (depth ddepth, or src's when negative) = the box filter of src. Normalised on a single row
// or column under any border but BORDER_REPLICATE, the window spans only that row or column.
// borderType may carry BORDER_ISOLATED. An unsupported pair of types leaves dst untouched.
void boxFilter(InputArray src, OutputArray dst, int ddepth, Size ksize,
               Point anchor = Point(-1, -1), bool normalize = true,
               int borderType = BORDER_REPLICATE);

// The fixed 3x3 mean (sum of the 3x3 neighbourhood / 9, remainder dropped, edges replicated) of an
// 8-bit single-channel src into a dst of src's size and type; at least 16 columns. Other types
// print a line and leave dst untouched. src and dst may be the same image.
void blur(InputArray src, OutputArray dst);
// With the SIMD switch off, the normalised box filter (dst created); with it on, the fixed 3x3
// mean above whatever ksize, anchor and borderType say. dst must have 16 columns or more before
// the call.
void blur(InputArray src, OutputArray dst, Size ksize, Point anchor = Point(-1, -1),
          int borderType = BORDER_REPLICATE);

// dst (8-bit, one channel) = maxValue where src compares with the mean of its blockSize x
// blockSize block (pixels outside the image count as 0) less delta as thresholdType says
// (VEZ_THRESH_BINARY: above, VEZ_THRESH_BINARY_INV: not above), else 0. A negative maxValue
// gives zeros; an unsupported method or type prints the reason and leaves dst untouched.
void adaptiveThreshold(InputArray src, OutputArray dst, double maxValue, int adaptiveMethod,
                       int thresholdType, int blockSize, double delta);

// Appends the outer borders of the connected components of 1-pixels of an 8-bit 0/1 image to
// contours (corner points only, offset added) and returns how many it appended. Only the value 1
// is foreground: any other value is background, so a 0/255 mask (what threshold makes with a
// maxval of 255) yields no contour and no message; threshold with a maxval of 1 for this. mode is
// VEZ_RETR_EXTERNAL (components inside another one are left out) or VEZ_RETR_LIST, method
// VEZ_CHAIN_APPROX_SIMPLE. The image is not changed.
int findContours(InputArray image, std::vector<std::vector<VezPoint>> &contours, int mode,
                 int method, Point offset = Point());

// The up-right bounding rectangle of points; (0, 0, 0, 0) for none. The const-reference form is
// in vez/imgproc_cref.hpp: the two are never visible together, as calls would be ambiguous.
Rect boundingRect(std::vector<VezPoint> points);

// approxCurve = the polygonal approximation of curve (a vector or a one-row or one-column matrix
// of 2-channel 32S or 32F points) within epsilon, as an N x 1 matrix of curve's type; a curve
// that gives no points leaves approxCurve untouched.
void approxPolyDP(InputArray curve, OutputArray approxCurve, double epsilon, bool closed);

// The rotated rectangle of least area around points (all zeros for none).
VezBox2D minAreaRect(InputArray points);

} // namespace vez
