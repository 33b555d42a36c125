// vez::NAryMatIterator: walks several arrays of the same size plane by plane, a plane being the
// largest run of elements that is contiguous in every array.
#pragma once

#include "vez/vez_mat.hpp"

namespace vez {

class NAryMatIterator {
public:
	NAryMatIterator();
	// arrays: narrays matrices, or a NULL-terminated list when narrays is -1 (at most 1000).
	NAryMatIterator(const Mat **arrays, uchar **ptrs, int narrays = -1);
	NAryMatIterator(const Mat **arrays, Mat *planes, int narrays = -1);
	void init(const Mat **arrays, Mat *planes, uchar **ptrs, int narrays = -1);

	NAryMatIterator &operator++();
	NAryMatIterator operator++(int);

	const Mat **arrays;
	Mat *planes;
	uchar **ptrs;
	int narrays;
	size_t planeCount;
	size_t planeSize;
	int outerDims;
	size_t planeIndex;
};

#if UINTPTR_MAX == 0xFFFFFFFFu
static_assert(sizeof(NAryMatIterator) == 32, "the iterator is eight 32-bit fields on the camera");
#endif

// Writes the first channels(type) values of s as elements of type's depth into buf (integers
// rounded half to even and saturated, 32S not saturated), then repeats them up to unroll_to values.
void scalarToRawData(const Scalar &s, void *buf, int type, int unroll_to = 0);

} // namespace vez
