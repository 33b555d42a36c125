/* Plain-function entries of copying, filling, mirroring and transposition over VezMat headers:
 * each works on the caller's arrays in place. A NULL mask means no mask. C-compatible. */
#pragma once

#include "vez/types_c.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Copies src into dst (same depth, sizes and channels), where the mask byte is not 0 when a mask
 * is given. */
void vezCopy(const VezArr *src, VezArr *dst, const VezArr *mask);
/* Sets every element of arr, or every element under a non-zero mask byte, to value. */
void vezSet(VezArr *arr, VezScalar value, const VezArr *mask);
void vezSetZero(VezArr *arr);
/* Mirrors src into dst (NULL: src in place); flip_mode as vez::flip's flipCode. */
void vezFlip(const VezArr *src, VezArr *dst, int flip_mode);
/* dst (cols x rows of src, same type) = the transpose of src; in place when both share the block
 * of a square matrix. */
void vezTranspose(const VezArr *src, VezArr *dst);

#ifdef __cplusplus
}
#endif
