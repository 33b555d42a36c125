/*
 * Walks several arrays of equal shape in step, as a series of planes that are contiguous in memory
 * in every array. Setup finds how many trailing dimensions can be merged into one plane and leaves
 * the outer ones to be iterated. Each increment then writes the new plane addresses into the
 * caller's ptrs or planes, which must outlive the iterator along with the array list. Empty arrays
 * are skipped and put no limit on the shape.
 */
#include "vez/nary_mat_iterator.hpp"

#include <algorithm>
#include <cstdint>

#include "common_vez/core/vez_internal.h"

namespace vez {

namespace {
constexpr const char *kInitSignature =
        "void vez::NAryMatIterator::init(const vez::Mat**, vez::Mat*, uchar**, int)";
}

NAryMatIterator::NAryMatIterator()
        : arrays(nullptr), planes(nullptr), ptrs(nullptr), narrays(0), planeCount(0), planeSize(0),
          outerDims(0), planeIndex(0)
{}

NAryMatIterator::NAryMatIterator(const Mat **arrays_, uchar **ptrs_, int narrays_)
        : NAryMatIterator()
{
	init(arrays_, nullptr, ptrs_, narrays_);
}

NAryMatIterator::NAryMatIterator(const Mat **arrays_, Mat *planes_, int narrays_)
        : NAryMatIterator()
{
	init(arrays_, planes_, nullptr, narrays_);
}

void NAryMatIterator::init(const Mat **arrays_, Mat *planes_, uchar **ptrs_, int narrays_)
{
	VEZ_ASSERT(arrays_ && (ptrs_ || planes_), "_arrays && (_ptrs || _planes)", kInitSignature);
	arrays = arrays_;
	planes = planes_;
	ptrs = ptrs_;
	narrays = narrays_;
	planeCount = planeSize = 0;
	// A negative count means that the list ends with a null pointer.
	if (narrays < 0) {
		narrays = 0;
		while (arrays[narrays])
			narrays++;
		VEZ_ASSERT(narrays <= 1000, "narrays <= 1000", kInitSignature);
	}

	outerDims = 0;
	int i0 = -1, d = -1, k = 0;
	for (int i = 0; i < narrays; i++) {
		VEZ_ASSERT(arrays[i] != nullptr, "arrays[i] != 0", kInitSignature);
		const Mat &A = *arrays[i];
		if (ptrs)
			ptrs[i] = A.data;
		if (!A.data)
			continue;
		if (i0 < 0) {
			i0 = i;
			d = A.dims;
			for (k = 0; k < d; k++)
				if (A.size[k] > 1)
					break;
		} else {
			VEZ_ASSERT(A.size == arrays[i0]->size, "A.size == arrays[i0]->size",
			           kInitSignature);
		}
		if (!A.isContinuous()) {
			VEZ_ASSERT(A.step[d - 1] == A.elemSize(), "A.step[d-1] == A.elemSize()",
			           kInitSignature);
			// Finds the innermost gap between consecutive items. The largest result over the
			// arrays wins, so one padded array splits the planes for all.
			for (int j = d - 1; j > k; j--) {
				if ((uint32_t)(A.step[j] * A.size[j]) < (uint32_t)A.step[j - 1]) {
					outerDims = std::max(outerDims, j);
					break;
				}
			}
		}
	}

	if (i0 >= 0) {
		const Mat &ref = *arrays[i0];
		planeSize = ref.size[d - 1];
		int j = d - 1;
		for (; j > outerDims; j--) {
			// Merging stops before a plane's length exceeds int, since it becomes a column count
			// below. A padded 4 x 5 matrix gives 4 planes of 5; a continuous one gives 1 plane of
			// 20.
			const int64_t folded = (int64_t)planeSize * ref.size[j - 1];
			if (folded > INT32_MAX)
				break;
			planeSize = (size_t)folded;
		}
		outerDims = j;
		// The dimensions before k all have size 1, so there is only one plane.
		if (outerDims == k)
			outerDims = 0;
		planeCount = 1;
		for (j = 0; j < outerDims; j++)
			planeCount *= ref.size[j];
	}

	planeIndex = 0;
	if (planes && narrays > 0) {
		for (int i = 0; i < narrays; i++) {
			VEZ_ASSERT(arrays[i] != nullptr, "arrays[i] != 0", kInitSignature);
			const Mat &A = *arrays[i];
			planes[i] = A.data ? Mat(1, (int)planeSize, A.type(), A.data) : Mat();
		}
	}
}

NAryMatIterator &NAryMatIterator::operator++()
{
	// On the last plane an increment does nothing, so callers must count planes to stop.
	if (planeIndex >= planeCount - 1)
		return *this;
	planeIndex++;
	for (int i = 0; i < narrays; i++) {
		const Mat &A = *arrays[i];
		if (!A.data)
			continue;
		uchar *p = A.data;
		if (outerDims == 1) {
			p += A.step[0] * planeIndex;
		} else {
			// Splits the plane number into one index per outer dimension, last fastest: with outer
			// sizes 2 x 3, plane 4 is item (1, 1).
			ptrdiff_t t = (ptrdiff_t)planeIndex;
			for (int j = outerDims - 1; j >= 0 && t > 0; j--) {
				const int sz = A.size[j];
				p += (t % sz) * A.step[j];
				t /= sz;
			}
		}
		if (ptrs)
			ptrs[i] = p;
		if (planes)
			planes[i].data = p;
	}
	return *this;
}

NAryMatIterator NAryMatIterator::operator++(int)
{
	// The copy holds the same ptrs and planes pointers, so the entries seen through it move on
	// too; only its planeIndex stays behind.
	NAryMatIterator before = *this;
	++*this;
	return before;
}

} // namespace vez
