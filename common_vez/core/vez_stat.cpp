// Non-zero counting: per-depth count kernels and count-and-zero kernels, over a region's rows or
// plane by plane, and their plain-function entries.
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

// A kernel counts the non-zero elements of `rows` rows of `len` elements, `step` bytes apart.
typedef int (*CountFunc)(uchar *src, size_t step, int rows, int len);

// Elements that do not compare equal to zero: for floats -0.0 is zero and NaN is not.
template <typename T>
int countNonZeroRow(const uchar *src, int len)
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

template <typename T, bool Reset>
int countNonZero(uchar *src, size_t step, int rows, int len)
{
	uint32_t count = 0;
	for (int r = 0; r < rows; r++, src += step) {
		count += (uint32_t)countNonZeroRow<T>(src, len);
		if constexpr (Reset)
			std::memset(src, 0, (size_t)len * sizeof(T));
	}
	return (int)count;
}

// The 8-bit kernel, while the switch is set, counts zero bytes: a compare-equal gives 0xFF where a
// byte is zero, and subtracting it adds 1 to a byte lane, modulo 256. Four accumulators take the
// four vectors of a 64-byte block each, so no chain of dependent additions paces the loads; a
// round (a block, or a row's last one to three vectors) adds at most 1 to a lane, so the lanes
// are summed into 32-bit totals every 255 rounds, before one can wrap. The accumulators live
// across rows, so a region of short rows pays per row only the bytes past its last vector, one by
// one. With reset, each vector is cleared right after it is read.
template <bool Reset>
int countNonZero8(uchar *src, size_t step, int rows, int len)
{
	constexpr int kVector = (int)v2::kBytes;
	constexpr int kBlock = 4 * kVector;
	constexpr int kRoundsPerFold = 255;
	if (!useSimdKernels)
		return countNonZero<uchar, Reset>(src, step, rows, len);
	const v2::V16u8 zero = v2::splat_u8(0);
	v2::V16u8 acc0 = zero, acc1 = zero, acc2 = zero, acc3 = zero;
	v2::V4u32 totals = v2::splat_u32(0);
	int rounds = 0;
	auto fold = [&] {
		totals = v2::add_byte_sums(v2::add_byte_sums(totals, acc0), acc1);
		totals = v2::add_byte_sums(v2::add_byte_sums(totals, acc2), acc3);
		acc0 = acc1 = acc2 = acc3 = zero;
		rounds = 0;
	};
	auto add_zeros = [&](v2::V16u8 &acc, uchar *at) {
		const v2::V16u8 v = v2::load_u8(at);
		if constexpr (Reset)
			v2::store(zero, at);
		acc = v2::sub(acc, v2::cmpeq(v, zero));
	};
	const int vector_bytes = len / kVector * kVector;
	uint32_t tail_count = 0;
	for (int r = 0; r < rows; r++, src += step) {
		int i = 0;
		while (len - i >= kBlock) {
			const int blocks = std::min((len - i) / kBlock, kRoundsPerFold - rounds);
			for (const int end = i + blocks * kBlock; i < end; i += kBlock) {
				add_zeros(acc0, src + i);
				add_zeros(acc1, src + i + kVector);
				add_zeros(acc2, src + i + 2 * kVector);
				add_zeros(acc3, src + i + 3 * kVector);
			}
			if ((rounds += blocks) == kRoundsPerFold)
				fold();
		}
		if (i < vector_bytes) {
			add_zeros(acc0, src + i);
			if (i + kVector < vector_bytes)
				add_zeros(acc1, src + i + kVector);
			if (i + 2 * kVector < vector_bytes)
				add_zeros(acc2, src + i + 2 * kVector);
			if (++rounds == kRoundsPerFold)
				fold();
		}
		for (int j = vector_bytes; j < len; j++)
			tail_count += src[j] != 0;
		if constexpr (Reset)
			std::memset(src + vector_bytes, 0, (size_t)(len - vector_bytes));
	}
	fold();
	const uint32_t zeros = v2::lane(totals, 0) + v2::lane(totals, 2);
	return (int)((uint32_t)rows * (uint32_t)vector_bytes - zeros + tail_count);
}

// Indexed by depth; the user depth has no kernel.
const CountFunc countKernels[8] = {countNonZero8<false>,          countNonZero8<false>,
                                   countNonZero<uint16_t, false>, countNonZero<uint16_t, false>,
                                   countNonZero<int32_t, false>,  countNonZero<float, false>,
                                   countNonZero<double, false>,   nullptr};
const CountFunc countResetKernels[8] = {countNonZero8<true>,          countNonZero8<true>,
                                        countNonZero<uint16_t, true>, countNonZero<uint16_t, true>,
                                        countNonZero<int32_t, true>,  countNonZero<float, true>,
                                        countNonZero<double, true>,   nullptr};

int countPlanes(InputArray src_, const CountFunc *kernels, const char *signature)
{
	const Mat src = src_.getMat();
	const CountFunc func = kernels[src.depth()];
	VEZ_ASSERT(src.channels() == 1 && func != 0, "src.channels() == 1 && func != 0", signature);
	// A region's rows go to the kernel together, so its running sums span the rows.
	if (src.dims == 2 && !src.isContinuous())
		return func(src.data, src.step[0], src.rows, src.cols);
	const Mat *arrays[] = {&src, nullptr};
	uchar *ptrs[1];
	NAryMatIterator it(arrays, ptrs);
	const int len = (int)it.planeSize;
	uint32_t total = 0;
	for (size_t i = 0; i < it.planeCount; i++, ++it)
		total += (uint32_t)func(ptrs[0], 0, 1, len);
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
