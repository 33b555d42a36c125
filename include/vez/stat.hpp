// Statistics of whole arrays: norms of one array and of the difference of two, the Hamming-count
// and run-distance helpers, per-channel mean and standard deviation, and the smallest and largest
// element with their positions. A mask, where taken, is an 8-bit single-channel array of the
// source's size (a pixel counts where its byte is non-zero); no mask is emptyOutputArray().
#pragma once

#include "vez/array_proxy.hpp"
#include "vez/types.hpp"

namespace vez {

// Norm types; only the low three bits select the norm. NORM_RELATIVE, added to the type of the
// two-array norm, divides by the norm of src2 (plus DBL_EPSILON). The Hamming norms take 8-bit
// single-channel data only.
enum {
	NORM_INF = 1,
	NORM_L1 = 2,
	NORM_L2 = 4,
	NORM_L2SQR = 5,
	NORM_HAMMING = 6,
	NORM_HAMMING2 = 7,
	NORM_RELATIVE = 8,
};

// Norms of depths 8U to 64F with any channel count. Integer data give exact sums as long as they
// stay below 2^53; 32S differences and absolute values are taken in 64 bits. An array without
// elements has the norm 0.
double norm(InputArray src, int normType, InputArray mask);
double norm(InputArray src1, InputArray src2, int normType, InputArray mask);

// Set bits of n bytes (of a XOR b for two runs); with cellSize 2 or 4, the non-zero 2- or 4-bit
// fields instead. Another cell size prints a line and counts nothing.
int normHamming(const uchar *a, int n);
int normHamming(const uchar *a, int n, int cellSize);
int normHamming(const uchar *a, const uchar *b, int n);
int normHamming(const uchar *a, const uchar *b, int n, int cellSize);

// Sum of |a[i] - b[i]| and of (a[i] - b[i])^2 over n elements. The float forms sum in single
// precision, term by term with the kernel switch set and in groups of four with it clear, so their
// last bits depend on the switch.
int normL1Dist(const uchar *a, const uchar *b, int n);
float normL1Dist(const float *a, const float *b, int n);
float normL2SqrDist(const float *a, const float *b, int n);

// Per-channel mean of one to four channels over the pixels taken; 0 where no pixel is taken.
Scalar mean(InputArray src, InputArray mask);
// Per-channel mean and standard deviation (population form, from one pass of sums and square sums)
// of any channel count. Each output not left empty receives cn 64F values as a cn x 1 matrix, or
// in an existing continuous 64F row or column of at least cn values, whose other values become 0.
void meanStdDev(InputArray src, OutputArray mean, OutputArray stddev, InputArray mask);

// Smallest and largest element over all channels (NaN never taken), and the first position of each
// as one index per dimension; a mask or index pointers need a single-channel source. Every pointer
// may be NULL. Nothing taken gives 0.0 and indices -1.
void minMaxIdx(InputArray src, double *minVal, double *maxVal, int *minIdx, int *maxIdx,
               InputArray mask);
// The same for a matrix of at most two dimensions, positions as points (x column, y row).
void minMaxLoc(InputArray src, double *minVal, double *maxVal, Point *minLoc, Point *maxLoc,
               InputArray mask);

} // namespace vez
