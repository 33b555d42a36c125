// Non-zero counting: per-depth count kernels and count-and-zero kernels, walked plane by plane, and
// their plain-function entries.
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "common_vez/core/vez2.h"
#include "common_vez/core/vez_internal.h"
#include "vez/arithm.hpp"
#include "vez/arithm_c.h"
#include "vez/nary_mat_iterator.hpp"
#include "vez/simd_switch.hpp"

namespace vez {

namespace {

typedef int (*CountFunc)(uchar *src, int len);

// Elements that do not compare equal to zero: for floats -0.0 is zero and NaN is not.
template <typename T>
int countNonZero(uchar *src, int len)
{
	const T *p = reinterpret_cast<const T *>(src);
	int count = 0;
	int i = 0;
	for (; i + 4 <= len; i += 4)
		count += (p[i] != 0) + (p[i + 1] != 0) + (p[i + 2] != 0) + (p[i + 3] != 0);
	for (; i < len; i++)
		count += p[i] != 0;
	return count;
}

template <typename T>
int countNonZeroReset(uchar *src, int len)
{
	const int count = countNonZero<T>(src, len);
	std::memset(src, 0, (size_t)len * sizeof(T));
	return count;
}

// The 8-bit kernels: blocks of four vectors, then single vectors, then bytes, while the switch
// is set; bytes one by one otherwise. With reset, each vector is cleared right after it is read.
template <bool Reset>
int countNonZero8(uchar *src, int len)
{
	constexpr int kVector = (int)v2::kBytes;
	int i = 0;
	int count = 0;
	if (useSimdKernels) {
		const v2::V16u8 zero = v2::splat_u8(0);
		auto block = [&](int at) {
			const v2::V16u8 v = v2::load_u8(src + at);
			if constexpr (Reset)
				v2::store(zero, src + at);
			return v2::count_nonzero(v);
		};
		for (; len - i >= 4 * kVector; i += 4 * kVector)
			count += block(i) + block(i + kVector) + block(i + 2 * kVector) +
			         block(i + 3 * kVector);
		for (; len - i >= kVector; i += kVector)
			count += block(i);
	}
	for (int j = i; j < len; j++)
		count += src[j] != 0;
	if constexpr (Reset)
		std::memset(src + i, 0, (size_t)(len - i));
	return count;
}

// Indexed by depth; the user depth has no kernel.
const CountFunc countKernels[8] = {
        countNonZero8<false>,  countNonZero8<false>, countNonZero<uint16_t>, countNonZero<uint16_t>,
        countNonZero<int32_t>, countNonZero<float>,  countNonZero<double>,   nullptr};
const CountFunc countResetKernels[8] = {countNonZero8<true>,         countNonZero8<true>,
                                        countNonZeroReset<uint16_t>, countNonZeroReset<uint16_t>,
                                        countNonZeroReset<int32_t>,  countNonZeroReset<float>,
                                        countNonZeroReset<double>,   nullptr};

int countPlanes(InputArray src_, const CountFunc *kernels, const char *signature)
{
	const Mat src = src_.getMat();
	const CountFunc func = kernels[src.depth()];
	VEZ_ASSERT(src.channels() == 1 && func != 0, "src.channels() == 1 && func != 0", signature);
	const Mat *arrays[] = {&src, nullptr};
	uchar *ptrs[1];
	NAryMatIterator it(arrays, ptrs);
	const int len = (int)it.planeSize;
	uint32_t total = 0;
	for (size_t i = 0; i < it.planeCount; i++, ++it)
		total += (uint32_t)func(ptrs[0], len);
	return (int)total;
}

int countArray(const VezArr *arr, const CountFunc *kernels, const char *notSupported,
               const char *signature)
{
	const Mat m = vezarrToMat(arr);
	if (m.channels() > 1)
		std::puts(notSupported);
	return countPlanes(m, kernels, signature);
}

} // namespace

int CountNonZero(InputArray src)
{
	return countPlanes(src, countKernels, "int vez::CountNonZero(vez::InputArray)");
}

int CountNonZero_Reset(InputArray src)
{
	return countPlanes(src, countResetKernels, "int vez::CountNonZero_Reset(vez::InputArray)");
}

} // namespace vez

extern "C" int vezCountNonZero(const VezArr *arr)
{
	return vez::countArray(arr, vez::countKernels,
	                       "not support,please add code in vezCountNonZero",
	                       "int vez::CountNonZero(vez::InputArray)");
}

extern "C" int vezCountNonZero_Reset(VezArr *arr)
{
	return vez::countArray(arr, vez::countResetKernels,
	                       "not support,please add code in vezCountNonZero_Reset",
	                       "int vez::CountNonZero_Reset(vez::InputArray)");
}
