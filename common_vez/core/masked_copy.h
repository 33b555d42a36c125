// Kernels that copy the elements of a two-dimensional block whose mask byte is not 0 and leave the
// others untouched: one per usual element size and one for any size.
#pragma once

#include <cstddef>

#include "vez/types.hpp"

namespace vez {

// (source, source step, mask, mask step, destination, destination step, size in elements and
// rows, element size in bytes); one mask byte per element. Steps are in bytes.
typedef void (*MaskedCopyFunc)(const uchar *src, size_t sstep, const uchar *mask, size_t mstep,
                               uchar *dst, size_t dstep, Size size, size_t esz);

// Copies esz bytes per masked element, whatever esz is.
void maskedCopyAnySize(const uchar *src, size_t sstep, const uchar *mask, size_t mstep, uchar *dst,
                       size_t dstep, Size size, size_t esz);

// The kernel for elements of esz bytes: a specialised one for 1, 2, 3, 4, 6, 8, 12, 16, 24 and
// 32 bytes, maskedCopyAnySize for every other size.
MaskedCopyFunc pickMaskedCopyKernel(size_t esz);

} // namespace vez
