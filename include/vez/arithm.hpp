// Element-wise operations on 8-bit images (a few also on 16U or float data) and non-zero counting.
// Every operation writes into dst in place; src1 fixes the geometry, and the second source, the
// mask and the destination must have its size. An empty destination is created with src1's size
// and type (absdiff: 8-bit single-channel); bitwise_ors needs an allocated one.
//
// Kept as the library has always had them, and relied on by callers:
// - the scalar operand is component 0 of the Scalar (or the double), truncated to an int (NaN gives
//   0, values beyond the int range clamp) of which the low 8 bits count: 300.7 acts as 44, -1 as
//   255, 1e10 as 255;
// - where a mask byte is 0 the result element is 0, not the destination's old value.
// A multi-channel 8-bit image is processed for all its bytes, cols x channels per row, with one
// mask byte per byte.
#pragma once

#include "vez/arithm_c.h"
#include "vez/array_proxy.hpp"
#include "vez/types.hpp"

namespace vez {

// cmp_op of compare and compares: VEZ_CMP_EQ .. VEZ_CMP_NE of vez/arithm_c.h.
void add(InputArray src1, InputArray src2, OutputArray dst, InputArray mask);
void adds(InputArray src1, const Scalar &scalar, OutputArray dst, InputArray mask);
void subtract(InputArray src1, InputArray src2, OutputArray dst, InputArray mask);
void subs(InputArray src1, const Scalar &scalar, OutputArray dst, InputArray mask);
void subrs(InputArray src1, const Scalar &scalar, OutputArray dst, InputArray mask);
void max_(InputArray src1, InputArray src2, OutputArray dst);
void maxs(InputArray src1, double value, OutputArray dst);
void min_(InputArray src1, InputArray src2, OutputArray dst);
void mins(InputArray src1, double value, OutputArray dst);
void absdiff(InputArray src1, InputArray src2, OutputArray dst);
void absdiffs(InputArray src1, const Scalar &scalar, OutputArray dst);
void bitwise_and(InputArray src1, InputArray src2, OutputArray dst, InputArray mask);
void bitwise_ands(InputArray src1, const Scalar &scalar, OutputArray dst, InputArray mask);
void bitwise_or(InputArray src1, InputArray src2, OutputArray dst, InputArray mask);
// The destination is declared as an input proxy and still receives the result.
void bitwise_ors(InputArray src1, const Scalar &scalar, InputArray dst, InputArray mask);
void bitwise_xor(InputArray src1, InputArray src2, OutputArray dst, InputArray mask);
void bitwise_xors(InputArray src1, const Scalar &scalar, OutputArray dst, InputArray mask);
void bitwise_not(InputArray src1, OutputArray dst);
void compare(InputArray src1, InputArray src2, OutputArray dst, int cmp_op);
void compares(InputArray src, double value, OutputArray dst, int cmp_op);

// dst = alpha x src1 + beta x src2 + gamma at any depth from 8U to 64F, computed in single
// precision (double for 32S and 64F) and stored rounded half to even and saturated. dst receives
// src1's size and type (dtype is not used). When beta is 0 in that precision src2 is not read and
// may be empty.
void addWeighted(InputArray src1, double alpha, InputArray src2, double beta, double gamma,
                 OutputArray dst, int dtype);
// The element-wise product c = a x b, saturated, for 8UC1, 16UC1, 16SC1, 32FC1 and 64FC1
// matrices of one size; c must exist. Other types print a line and leave c alone.
void gemm(const Mat &a, const Mat &b, Mat &c);
// The element-wise quotient c = a / b (truncated) of 8UC1 matrices of one size; c must exist and
// no element of b may be 0.
void divide(const Mat &a, const Mat &b, Mat &c);

// Non-zero elements of a single-channel array of depth 8U to 64F (-0.0 is zero, NaN is not);
// the _Reset form also sets every element it counted over to zero.
int CountNonZero(InputArray src);
int CountNonZero_Reset(InputArray src);

} // namespace vez
