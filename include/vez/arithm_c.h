/* Plain-function entries of the element-wise operations and of non-zero counting (vez/arithm.hpp):
 * each takes its arrays as VezMat headers and works on their data in place. A NULL mask means no
 * mask. Every destination must be an allocated header of the right size and type, except for
 * vezAddS, whose result is discarded when dst is NULL. C-compatible. */
#pragma once

#include "vez/types_c.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Comparison codes of vezCmp and vezCmpS: the destination element is 255 where the relation holds
 * and 0 elsewhere. */
#define VEZ_CMP_EQ 0
#define VEZ_CMP_GT 1
#define VEZ_CMP_GE 2
#define VEZ_CMP_LT 3
#define VEZ_CMP_LE 4
#define VEZ_CMP_NE 5

/* The element-wise operations use only val[0] of a VezScalar (vez/types_c.h). */
void vezAdd(const VezArr *src1, const VezArr *src2, VezArr *dst, const VezArr *mask);
void vezAddS(const VezArr *src, VezScalar value, VezArr *dst, const VezArr *mask);
void vezSub(const VezArr *src1, const VezArr *src2, VezArr *dst, const VezArr *mask);
void vezSubS(const VezArr *src, VezScalar value, VezArr *dst, const VezArr *mask);
void vezSubRS(const VezArr *src, VezScalar value, VezArr *dst, const VezArr *mask);
void vezMax(const VezArr *src1, const VezArr *src2, VezArr *dst);
void vezMaxS(const VezArr *src, double value, VezArr *dst);
void vezMin(const VezArr *src1, const VezArr *src2, VezArr *dst);
void vezMinS(const VezArr *src, double value, VezArr *dst);
void vezAbsDiff(const VezArr *src1, const VezArr *src2, VezArr *dst);
void vezAbsDiffS(const VezArr *src, VezScalar value, VezArr *dst);
void vezAnd(const VezArr *src1, const VezArr *src2, VezArr *dst, const VezArr *mask);
void vezAndS(const VezArr *src, VezScalar value, VezArr *dst, const VezArr *mask);
void vezOr(const VezArr *src1, const VezArr *src2, VezArr *dst, const VezArr *mask);
void vezOrS(const VezArr *src, VezScalar value, VezArr *dst, const VezArr *mask);
void vezXor(const VezArr *src1, const VezArr *src2, VezArr *dst, const VezArr *mask);
void vezXorS(const VezArr *src, VezScalar value, VezArr *dst, const VezArr *mask);
void vezNot(const VezArr *src, VezArr *dst);
void vezCmp(const VezArr *src1, const VezArr *src2, VezArr *dst, int cmp_op);
void vezCmpS(const VezArr *src, double value, VezArr *dst, int cmp_op);

/* Non-zero elements of a single-channel array; the _Reset form also zeroes them. A multi-channel
 * array prints a line and then fails the check of the vez:: function. */
int vezCountNonZero(const VezArr *arr);
int vezCountNonZero_Reset(VezArr *arr);

#ifdef __cplusplus
}
#endif
