// Mirroring and transposition of two-dimensional arrays (the copies and fills are members of
// vez::Mat).
#pragma once

#include "vez/array_proxy.hpp"

namespace vez {

// flipCode 0 mirrors top to bottom, a positive code left to right, a negative code both. src and
// dst may be the same matrix.
void flip(InputArray src, OutputArray dst, int flipCode);

// dst(c, r) = src(r, c) for elements of up to 32 bytes (sizes 1, 2, 3, 4, 6, 8, 12, 16, 24 and
// 32). A square matrix whose destination is itself is transposed in place.
void transpose(InputArray src, OutputArray dst);

} // namespace vez
