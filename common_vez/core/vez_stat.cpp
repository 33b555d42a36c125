// Non-zero counting: per-depth count kernels and count-and-zero kernels, walked plane by plane, and
// their plain-function entries.
#include <algorithm>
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

// The 8-bit kernels, while the switch is set: each vector's bytes become 1 where non-zero and add
// up in byte lanes, four vectors a block, a lane reaching at most 4 * kBlocksPerSum before the
// lanes are summed into 32-bit totals; then the bytes past the last vector. A minimum and an
// addition per vector cost less than a mask extraction and a population count. Bytes one by one
// with the switch off. With reset, each vector is cleared right after it is read.
template <bool Reset>
int countNonZero8(uchar *src, int len)
{
	constexpr int kVector = (int)v2::kBytes;
	constexpr int kBlock = 4 * kVector;
	constexpr int kBlocksPerSum = 255 / 4;
	int i = 0;
	uint32_t count = 0;
	if (useSimdKernels) {
		const v2::V16u8 zero = v2::splat_u8(0), one = v2::splat_u8(1);
		auto ones = [&](int at) {
			const v2::V16u8 v = v2::load_u8(src + at);
			if constexpr (Reset)
				v2::store(zero, src + at);
			return v2::min(v, one);
		};
		v2::V4u32 totals = v2::splat_u32(0);
		while (len - i >= kBlock) {
			const int end = i + std::min((len - i) / kBlock, kBlocksPerSum) * kBlock;
			v2::V16u8 lanes = zero;
			for (; i < end; i += kBlock)
				lanes = v2::adds(lanes,
				                 v2::adds(v2::adds(ones(i), ones(i + kVector)),
				                          v2::adds(ones(i + 2 * kVector),
				                                   ones(i + 3 * kVector))));
			totals = v2::add_byte_sums(totals, lanes);
		}
		v2::V16u8 lanes = zero;
		for (; len - i >= kVector; i += kVector)
			lanes = v2::adds(lanes, ones(i));
		totals = v2::add_byte_sums(totals, lanes);
		count = v2::lane(totals, 0) + v2::lane(totals, 2);
	}
	for (int j = i; j < len; j++)
		count += src[j] != 0;
	if constexpr (Reset)
		std::memset(src + i, 0, (size_t)(len - i));
	return (int)count;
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
