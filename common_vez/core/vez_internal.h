// Internal helpers of the image library core shared by its sources and by the later parts of the
// library (storages, kernels).
#pragma once

#include <climits>
#include <cstddef>
#include <cstdint>

#include "vez/alloc.hpp"
#include "vez/vez_mat.hpp"

// size rounded up to a multiple of align, a power of two above 0. The sum is taken in 64 bits, so
// a size near INT_MAX is refused instead of wrapping to a negative result.
static inline int vezAlign(int size, int align)
{
	constexpr const char *kSignature = "int vezAlign(int, int)";
	VEZ_ASSERT(align > 0, "align > 0", kSignature);
	VEZ_ASSERT((align & (align - 1)) == 0 && size < 2147483647,
	           "(align & (align-1)) == 0 && size < 2147483647", kSignature);
	const int64_t rounded = ((int64_t)size + align - 1) & -(int64_t)align;
	VEZ_ASSERT(rounded <= INT_MAX, "(((int64)size + align - 1) & -(int64)align) <= INT_MAX",
	           kSignature);
	return (int)rounded;
}

namespace vez {

// Header sizing: dimension count, sizes and steps (given, or computed when autoSteps is set) of m.
// A total byte size beyond 32 bits prints its message and stops the program.
void setSize(Mat &m, int dims, const int *sizes, const size_t *steps, bool autoSteps = false);

// Bytes of a counted data block: the elements rounded up to a multiple of the counter's size, so
// the counter that follows them is aligned.
constexpr uint64_t countedBlockElementBytes(uint64_t elements)
{
	return (elements + sizeof(int) - 1) & ~(uint64_t)(sizeof(int) - 1);
}

// What the allocation of a counted data block asks of malloc: the rounded elements, the counter
// and fastMalloc's own bookkeeping. A matrix whose sum exceeds 32 bits is refused on every build,
// as the camera could not allocate it.
constexpr uint64_t countedBlockAllocationBytes(uint64_t element_bytes)
{
	return element_bytes + sizeof(int) + kFastMallocOverhead;
}

// fastMalloc that never returns NULL: an exhausted heap prints a line and stops through the
// assertion, so no header ever points into a failed allocation.
void *fastMallocOrAbort(size_t n, const char *function);

// True for a plain matrix header (VezMat signature) with rows and cols above 0 and data.
bool isMatHeaderWithData(const VezArr *arr);

} // namespace vez
