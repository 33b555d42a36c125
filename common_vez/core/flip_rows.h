// The left-to-right mirror of a two-dimensional block, the horizontal half of vez::flip.
#pragma once

#include <cstddef>

#include "vez/types.hpp"

namespace vez {

// Element x of every row becomes element width - 1 - x (byte by byte; the middle element of an
// odd width stays). src and dst may be the same block.
void reverseRowElements(const uchar *src, size_t sstep, uchar *dst, size_t dstep, Size size,
                        size_t esz);

} // namespace vez
