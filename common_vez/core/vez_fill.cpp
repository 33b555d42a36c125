// Filling a matrix with a scalar: the scalar assignment (whole matrix) and Mat::setTo (whole or
// under a mask).
#include <algorithm>
#include <cstdint>
#include <cstring>

#include "common_vez/core/masked_copy.h"
#include "common_vez/core/vez_internal.h"
#include "vez/array_proxy.hpp"
#include "vez/convert.hpp"
#include "vez/inline_buffer.hpp"
#include "vez/nary_mat_iterator.hpp"

namespace vez {

namespace {

// A value for a matrix of cn channels: a continuous single row or column of 1 or cn values, or
// the four doubles of a Scalar proxy when cn is at most 4.
bool isScalarFor(const Mat &value, int type)
{
	if (value.dims > 2 || !value.isContinuous())
		return false;
	const Size sz = value.size();
	if (sz.width != 1 && sz.height != 1)
		return false;
	const int cn = VEZ_MAT_CN(type);
	return sz == Size(1, 1) || sz == Size(1, cn) || sz == Size(cn, 1) ||
	       (sz == Size(1, 4) && value.type() == VEZ_64FC1 && cn <= 4);
}

} // namespace

Mat &Mat::operator=(const Scalar &s)
{
	const Mat *arrays[] = {this};
	uchar *ptr;
	NAryMatIterator it(arrays, &ptr, 1);
	const size_t plane_bytes = it.planeSize * elemSize();
	uint64_t bits[4];
	std::memcpy(bits, s.val, sizeof(bits));
	// Zero bits only: -0.0 is a value to convert, not a zero fill.
	if ((bits[0] | bits[1] | bits[2] | bits[3]) == 0) {
		for (size_t i = 0; i < it.planeCount; i++, ++it)
			std::memset(ptr, 0, plane_bytes);
		return *this;
	}
	if (it.planeCount == 0)
		return *this;
	// Twelve channel values are a whole number of elements for every channel count up to 4.
	double scalar[12] = {};
	scalarToRawData(s, scalar, type(), 12);
	const size_t block = 12 * elemSize1();
	for (size_t j = 0; j < plane_bytes; j += block)
		std::memcpy(ptr + j, scalar, std::min(block, plane_bytes - j));
	for (size_t i = 1; i < it.planeCount; i++) {
		++it;
		std::memcpy(ptr, data, plane_bytes);
	}
	return *this;
}

Mat &Mat::setTo(InputArray value_, InputArray mask_)
{
	constexpr const char *kSignature =
	        "vez::Mat& vez::Mat::setTo(vez::InputArray, vez::InputArray)";
	if (!data)
		return *this;
	const Mat value = value_.getMat(), mask = mask_.getMat();
	VEZ_ASSERT(isScalarFor(value, type()),
	           "checkScalar(value, type(), _value.kind(), _InputArray::MAT )", kSignature);
	const bool masked = !mask.empty();
	VEZ_ASSERT(!masked || mask.type() == VEZ_8UC1, "mask.empty() || mask.type() == 0",
	           kSignature);
	const size_t esz = elemSize();
	const MaskedCopyFunc func = pickMaskedCopyKernel(esz);

	const Mat *arrays[] = {this, masked ? &mask : nullptr, nullptr};
	uchar *ptrs[2] = {};
	NAryMatIterator it(arrays, ptrs);
	const size_t plane = it.planeSize;
	// About 1 KiB of converted values, copied as often as the plane needs.
	const size_t block = std::min(plane, (1023 + esz) / esz);
	InlineBuffer<uchar> buf(block * esz + 32);
	uchar *scbuf = reinterpret_cast<uchar *>(((uintptr_t)buf.ptr + 7) & ~(uintptr_t)7);
	convertAndUnrollScalar(value, type(), scbuf, block);

	for (size_t i = 0; i < it.planeCount; i++, ++it) {
		for (size_t j = 0; j < plane; j += block) {
			const size_t n = std::min(block, plane - j);
			if (masked) {
				func(scbuf, 0, ptrs[1], 0, ptrs[0], 0, Size((int)n, 1), esz);
				ptrs[1] += n;
			} else {
				std::memcpy(ptrs[0], scbuf, n * esz);
			}
			ptrs[0] += n * esz;
		}
	}
	return *this;
}

} // namespace vez
