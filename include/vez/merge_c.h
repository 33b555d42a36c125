/* The merge-move operator on plain headers. C-compatible. */
#pragma once

#include "vez/imgproc_c.h"
#include "vez/types_c.h"

#ifdef __cplusplus
extern "C" {
#endif

/* vez::mergemove over headers of the three arrays; a NULL element is the 3 x 3 rectangle
 * anchored at (1, 1). */
void vezMergeMove(const VezArr *src1, const VezArr *src2, VezArr *dst, int thresh, int maxval,
                  int threshold_type, IftConvKernel *element, int op);

#ifdef __cplusplus
}
#endif
