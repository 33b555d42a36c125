// Linear filters: separable pairs of 1-D kernels and sparse 2-D kernels, as filter-engine
// factories and as whole-image calls. Filtering is a correlation: the kernel is not mirrored, and
// its anchor tap lies over the output pixel.
#pragma once

#include <vector>

#include "vez/array_proxy.hpp"
#include "vez/filter_engine.hpp"
#include "vez/ptr.hpp"
#include "vez/types.hpp"

namespace vez {

// Kernel-type flags of getKernelType. The two symmetry flags need a 1-D kernel centred on its
// anchor; a centred kernel of zeros carries both.
enum {
	KERNEL_SYMMETRICAL = 1,
	KERNEL_ASYMMETRICAL = 2,
	KERNEL_SMOOTHING = 4,
	KERNEL_INTEGRAL = 8,
};

int getKernelType(InputArray kernel, Point anchor);

// The row stage of a separable filter from a source type into a buffer type (32S, 32F or 64F of
// at least the source depth; the kernel of the buffer depth). An unsupported pair prints a line
// and gives an empty Ptr.
Ptr<BaseRowFilter> getLinearRowFilter(int srcType, int bufType, InputArray kernel, int anchor,
                                      int symmetryType);

// The column stage from a buffer type into a destination type; sums of a 32S buffer with an 8U
// destination carry bits fraction bits. An unsupported pair prints a line and gives an empty Ptr.
Ptr<BaseColumnFilter> getLinearColumnFilter(int bufType, int dstType, InputArray kernel, int anchor,
                                            int symmetryType, double delta = 0, int bits = 0);

// An engine for the row kernel then the column kernel; 8-bit data of suitable kernels runs in
// exact fixed point. Empty (after the factories' lines) for an unsupported type pair.
Ptr<FilterEngine> createSeparableLinearFilter(int srcType, int dstType, InputArray rowKernel,
                                              InputArray columnKernel, Point anchor, double delta,
                                              int rowBorderType, int columnBorderType = -1,
                                              const Scalar &borderValue = Scalar());

// dst (created with src's size, depth ddepth or src's when negative) = src filtered by the row
// and then the column kernel, plus delta. An unsupported type pair prints a line and leaves dst
// untouched.
void separableFilter2D(InputArray src, OutputArray dst, int ddepth, InputArray rowKernel,
                       InputArray columnKernel, Point anchor, double delta, int borderType);

// The kernel's non-zero elements in row-major order: their positions and their values (as
// bytes of the kernel's type). An all-zero kernel gives one point (0, 0) of value 0.
void preprocess2DKernel(const Mat &kernel, std::vector<Point> &coords, std::vector<uchar> &coeffs);

// A sparse 2-D filter between two depths; a 32S kernel counts bits fraction bits. An unsupported
// pair prints a line and gives an empty Ptr.
Ptr<BaseFilter> getLinearFilter(int srcType, int dstType, InputArray kernel,
                                Point anchor = Point(-1, -1), double delta = 0, int bits = 0);

Ptr<FilterEngine> createLinearFilter(int srcType, int dstType, InputArray kernel, Point anchor,
                                     double delta, int rowBorderType, int columnBorderType = -1,
                                     const Scalar &borderValue = Scalar());

// dst (created with src's size, depth ddepth or src's when negative) = the correlation of src
// with kernel plus delta. An unsupported depth pair prints a line and leaves dst untouched.
void filter2D(InputArray src, OutputArray dst, int ddepth, InputArray kernel, Point anchor,
              double delta, int borderType);

} // namespace vez
