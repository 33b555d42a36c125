// The plain-function morphology entries: headers over the caller's arrays, the plain element in
// matrix form, replicated borders.
#include "vez/imgproc.hpp"
#include "vez/imgproc_c.h"
#include "vez/vez_assert.h"

namespace {

using vez::Mat;

// Wraps the caller's source and destination as matrices, compares their size and type, turns the
// element into a kernel and anchor, and hands the work to the C++ morphology functions. The
// destination must already match the source, because D is only a local header and a buffer newly
// allocated for it would not reach the caller's array.
void requireSameGeometry(const Mat &src, const Mat &dst, const char *signature)
{
	VEZ_ASSERT(src.size() == dst.size() && src.type() == dst.type(),
	           "src.size() == dst.size() && src.type() == dst.type()", signature);
}

// Shared body of vezErode and vezDilate. A null element goes to elementToMat as it is, whereas
// vezMorphologyEx replaces it itself.
void morphologyOnHeaders(int op, const VezArr *src, VezArr *dst, IftConvKernel *element,
                         int iterations, const char *signature)
{
	const Mat S = vez::vezarrToMat(src);
	Mat D = vez::vezarrToMat(dst);
	requireSameGeometry(S, D, signature);
	Mat K;
	vez::Point anchor;
	vez::elementToMat(element, K, anchor);
	vez::morphologyOp(op, S, D, K, anchor, iterations, vez::BORDER_REPLICATE,
	                  vez::morphologyDefaultBorderValue());
}

} // namespace

extern "C" void vezErode(const VezArr *src, VezArr *dst, IftConvKernel *element, int iterations)
{
	morphologyOnHeaders(vez::MORPH_ERODE, src, dst, element, iterations,
	                    "void vezErode(const VezArr*, VezArr*, IftConvKernel*, int)");
}

extern "C" void vezDilate(const VezArr *src, VezArr *dst, IftConvKernel *element, int iterations)
{
	morphologyOnHeaders(vez::MORPH_DILATE, src, dst, element, iterations,
	                    "void vezDilate(const VezArr*, VezArr*, IftConvKernel*, int)");
}

// The unnamed third parameter is ignored, so callers may pass anything there.
extern "C" void vezMorphologyEx(const void *src, void *dst, void *, IftConvKernel *element, int op,
                                int iterations)
{
	const Mat S = vez::vezarrToMat(src);
	Mat D = vez::vezarrToMat(dst);
	requireSameGeometry(
	        S, D, "void vezMorphologyEx(const void*, void*, void*, IftConvKernel*, int, int)");
	Mat K;
	vez::Point anchor;
	if (element) {
		vez::elementToMat(element, K, anchor);
	} else {
		// With no element given, a 3x3 rectangle anchored at its centre (1, 1) is built.
		IftConvKernel *rect =
		        vezCreateStructuringElementEx(3, 3, 1, 1, VEZ_SHAPE_RECT, nullptr);
		vez::elementToMat(rect, K, anchor);
		// K is still read after this release, so it must not point into the temporary element.
		vezReleaseStructuringElement(&rect);
	}
	vez::morphologyEx(S, D, op, K, anchor, iterations, vez::BORDER_REPLICATE,
	                  vez::morphologyDefaultBorderValue());
}
