// Row kernels that convert element values between depths, and the tables through which callers
// pick them by depth pair. The kernels know nothing of matrices: a caller flattens its operands
// into rows and passes one row description (values per row, rows) per call. None checks its
// arguments; a null table entry (the user depth on either side) is the caller's to refuse.
#pragma once

#include <cstddef>

#include "vez/types.hpp"

namespace vez {

// (source, source step, second source, its step, destination, destination step, size, params).
// Steps are in bytes; size->width counts channel values per row and size->height rows. The
// conversion kernels ignore the second source; params points at {scale, shift} for the scaling
// kernels and is ignored by the others. The weighted sums share the shape.
typedef void (*VeztFunc)(const uchar *src, size_t sstep, const uchar *src2, size_t sstep2,
                         uchar *dst, size_t dstep, Size *size, void *params);

// Interleaved elements of cn channels to cn planes, and back; len elements.
typedef void (*VeztSplitFunc)(const uchar *src, uchar **dst, int len, int cn);
typedef void (*VeztMergeFunc)(const uchar **src, uchar *dst, int len, int cn);
// For each of npairs streams: value i * ddelta[k] of dst[k] receives value i * sdelta[k] of
// src[k] (strides in channel values), or 0 when src[k] is null; len values per stream.
typedef void (*VeztMixChannelsFunc)(const uchar **src, const int *sdelta, uchar **dst,
                                    const int *ddelta, int len, int npairs);

// [destination depth][source depth]; the diagonal of veztTable holds the same-depth row copies.
extern const VeztFunc veztTable[8][8];
extern const VeztFunc veztScaleTable[8][8];
// [source depth]; the destination is always 8U.
extern const VeztFunc veztScaleAbsTable[8];
// [depth]
extern const VeztSplitFunc veztSplitTable[8];
extern const VeztMergeFunc veztMergeTable[8];
extern const VeztMixChannelsFunc veztMixChannelsTable[8];

// veztTable[ddepth & 7][sdepth & 7] and veztScaleTable[ddepth & 7][sdepth & 7]; may be null.
VeztFunc lookupVezt(int sdepth, int ddepth);
VeztFunc lookupVeztScale(int sdepth, int ddepth);

} // namespace vez
