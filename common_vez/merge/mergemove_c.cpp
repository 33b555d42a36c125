// The merge-move operator's plain-function entry: headers over the caller's arrays, the plain
// element in matrix form.
#include "vez/imgproc.hpp"
#include "vez/merge.hpp"

extern "C" void vezMergeMove(const VezArr *src1, const VezArr *src2, VezArr *dst, int thresh,
                             int maxval, int threshold_type, IftConvKernel *element, int op)
{
	const vez::Mat a = vez::vezarrToMat(src1), b = vez::vezarrToMat(src2);
	vez::Mat d = vez::vezarrToMat(dst);
	vez::Mat kernel;
	vez::Point anchor;
	// A NULL element gives the empty kernel, which the operator takes as the 3 x 3 square.
	vez::elementToMat(element, kernel, anchor);
	vez::mergemove(a, b, d, thresh, maxval, threshold_type, op, kernel, anchor);
}
