// One-pass merge-move kernels for 8-bit single-channel frames: absolute difference, binary
// threshold (difference above thresh gives maxval, else 0), then an erosion and a dilation with
// centred squares, in the order the name gives (Erode2 = 5 x 5, Erode1 = 3 x 3). Pixels outside
// the frame never win a minimum or a maximum, as under the generic sequence's border. dst may be
// the same rows as a source. thresh and maxval count by their low 8 bits.
#pragma once

#include <cstddef>

#include "vez/types.hpp"

namespace vez {

void MergeErode2Dilate1_8u(const uchar *src1, const uchar *src2, uchar *dst, int thresh, int maxval,
                           size_t step1, size_t step2, size_t dstStep, const Size *size);
void MergeErode1Dilate2_8u(const uchar *src1, const uchar *src2, uchar *dst, int thresh, int maxval,
                           size_t step1, size_t step2, size_t dstStep, const Size *size);
void MergeDilate2Erode1_8u(const uchar *src1, const uchar *src2, uchar *dst, int thresh, int maxval,
                           size_t step1, size_t step2, size_t dstStep, const Size *size);
void MergeDilate1Erode2_8u(const uchar *src1, const uchar *src2, uchar *dst, int thresh, int maxval,
                           size_t step1, size_t step2, size_t dstStep, const Size *size);

} // namespace vez
