// The centred 3x3 rectangle's minimum or maximum on 8-bit data, in one pass without the filter
// engine: the path of the motion mask's clean-up and other whole-image calls whose border adds
// nothing to the window.
#pragma once

#include <cstddef>
#include <cstdint>

#include "vez/types.hpp"

namespace vez {

// dst = the extremum (op MORPH_ERODE: minimum, else maximum) of each byte's 3x3 neighbourhood of
// pixels, cn bytes apart in a row, leaving out the coordinates outside the image; every border
// that repeats a pixel of the window or supplies a value that never wins gives these bytes.
// Steps are in bytes; rows >= 1, extremum3x3Takes(cn, rowBytes); src and dst do not overlap.
void extremum3x3(int op, const uchar *src, size_t sstep, uchar *dst, size_t dstep, int rows,
                 int rowBytes, int cn);

// Whether extremum3x3 takes rows of rowBytes bytes of cn-byte pixels: one to four channels (a
// pixel's neighbours are a compile-time byte-align away) and a vector besides the first and last
// pixel, within int.
bool extremum3x3Takes(int cn, int64_t rowBytes);

} // namespace vez
