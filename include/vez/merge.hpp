// The merge-move operator: a cleaned binary motion mask of two grey frames (absolute difference,
// binary threshold, then an erosion and a dilation with centred 3 x 3 or 5 x 5 squares).
#pragma once

#include "vez/array_proxy.hpp"
#include "vez/merge_c.h"
#include "vez/types.hpp"

namespace vez {

// op picks the clean-up after the threshold (E = erosion, D = dilation, by square side):
// 0 E5 D3, 1 E3 D5, 2 D5 E3, 3 D3 E5, 4 E3 D3, 5 D3 E3. dst must already have src1's size and
// type; it may be src1 or src2 itself. thresh and maxval lie in 0..255: a difference above thresh
// becomes maxval. kernel counts only by its size (empty: 3 x 3), which anchor must fit after -1
// components become its centre. With the SIMD switch on, a frame that is not 8-bit single-channel
// and an op outside 0..5 print a line and leave dst alone; with it off, an op outside 0..5 leaves
// the thresholded difference.
void mergemoveOp(int op, InputArray src1, InputArray src2, OutputArray dst, int thresh, int maxval,
                 int threshold_type, InputArray kernel, Point anchor);
void mergemove(InputArray src1, InputArray src2, OutputArray dst, int thresh, int maxval,
               int threshold_type, int op, InputArray kernel, Point anchor);

} // namespace vez
