// Internal helpers of the image library core shared by its sources and by the later parts of the
// library (storages, kernels).
#pragma once

#include <cstddef>

#include "vez/vez_mat.hpp"

// size rounded up to a multiple of align, a power of two.
static inline int vezAlign(int size, int align)
{
	VEZ_ASSERT((align & (align - 1)) == 0 && size < 2147483647,
	           "(align & (align-1)) == 0 && size < 2147483647", "int vezAlign(int, int)");
	return (size + align - 1) & -align;
}

namespace vez {

// Header sizing: dimension count, sizes and steps (given, or computed when autoSteps is set) of m.
// A total byte size beyond 32 bits prints its message and stops the program.
void setSize(Mat &m, int dims, const int *sizes, const size_t *steps, bool autoSteps = false);

// fastMalloc that never returns NULL: an exhausted heap prints a line and stops through the
// assertion, so no header ever points into a failed allocation.
void *fastMallocOrAbort(size_t n, const char *function);

// True for a plain matrix header (VezMat signature) with rows and cols above 0 and data.
bool isMatHeaderWithData(const VezArr *arr);

} // namespace vez
