// Per-channel mean and standard deviation: sum and square-sum kernels per depth, integer sums of
// 8- and 16-bit data kept in int blocks that stay exact.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <type_traits>

#include "common_vez/core/stat_kernels.h"
#include "common_vez/core/vez2.h"
#include "common_vez/core/vez_internal.h"
#include "vez/inline_buffer.hpp"
#include "vez/simd_switch.hpp"
#include "vez/stat.hpp"

namespace vez {

namespace {

using stat::walkBlocks;

// Sum accumulators: int for 8- and 16-bit data, double above.
template <typename T>
using SumType = std::conditional_t<(sizeof(T) <= 2 && std::is_integral_v<T>), int, double>;
// Square sums: int for 8-bit data, double above.
template <typename T>
using SqrType = std::conditional_t<(sizeof(T) == 1), int, double>;

// The leading whole vectors of an unmasked 8U single-channel run, while the kernel switch is set:
// their sum (and square sum) and how many bytes they hold.
template <bool Squares>
int64_t sumRun8u(const uchar *src, int64_t n, int *sum, int *sqsum)
{
	constexpr int64_t kVector = (int64_t)v2::kBytes;
	if (!useSimdKernels)
		return 0;
	v2::V4u32 sums = v2::splat_u32(0), squares = sums;
	int64_t i = 0;
	for (; n - i >= kVector; i += kVector) {
		const v2::V16u8 x = v2::load_u8(src + i);
		sums = v2::add_byte_sums(sums, x);
		if constexpr (Squares)
			squares = v2::add_squares(squares, x);
	}
	*sum += (int)stat::laneTotal(sums);
	if constexpr (Squares)
		*sqsum += (int)stat::laneTotal(squares);
	return i;
}

// A group of four 32S values is added in 64 bits, so no group total wraps.
template <typename T>
using GroupType = std::conditional_t<std::is_same_v<T, int>, int64_t,
                                     std::conditional_t<std::is_floating_point_v<T>, T, int>>;

// Returns the pixels taken. Unmasked single channels of a cn = 4k + 1 layout add groups of four
// pixels ((x0 + x1) + x2) + x3 before the accumulator; every other value is added on its own.
template <typename T>
int64_t sumKernel(const uchar *src_, const uchar *mask, uchar *sum_, int64_t len, int cn)
{
	const T *src = (const T *)src_;
	SumType<T> *sum = (SumType<T> *)sum_;
	if (mask) {
		int64_t taken = 0;
		for (int64_t i = 0; i < len; i++, src += cn)
			if (mask[i]) {
				taken++;
				for (int c = 0; c < cn; c++)
					sum[c] += src[c];
			}
		return taken;
	}
	int first = 0;
	if (cn % 4 == 1) {
		int64_t i = 0;
		if constexpr (std::is_same_v<T, uchar>) {
			if (cn == 1) {
				int vectorSum = 0;
				i = sumRun8u<false>(src_, len, &vectorSum, nullptr);
				sum[0] += vectorSum;
			}
		}
		for (; i + 4 <= len; i += 4) {
			const T *x = src + i * cn;
			sum[0] += ((GroupType<T>)x[0] + x[cn]) + x[2 * cn] + x[3 * cn];
		}
		for (; i < len; i++)
			sum[0] += src[i * cn];
		first = 1;
	}
	for (int64_t i = 0; i < len; i++)
		for (int c = first; c < cn; c++)
			sum[c] += src[i * cn + c];
	return len;
}

template <typename T>
int64_t sumSqrKernel(const uchar *src_, const uchar *mask, uchar *sum_, uchar *sqsum_, int64_t len,
                     int cn)
{
	const T *src = (const T *)src_;
	SumType<T> *sum = (SumType<T> *)sum_;
	SqrType<T> *sqsum = (SqrType<T> *)sqsum_;
	int64_t i = 0;
	if constexpr (std::is_same_v<T, uchar>) {
		if (!mask && cn == 1) {
			int s = 0, sq = 0;
			i = sumRun8u<true>(src_, len, &s, &sq);
			sum[0] += s;
			sqsum[0] += sq;
		}
	}
	int64_t taken = i;
	for (; i < len; i++) {
		if (mask && !mask[i])
			continue;
		taken++;
		for (int c = 0; c < cn; c++) {
			const T v = src[i * cn + c];
			sum[c] += v;
			sqsum[c] += (SqrType<T>)v * (SqrType<T>)v;
		}
	}
	return taken;
}

typedef int64_t (*SumFunc)(const uchar *, const uchar *, uchar *, int64_t, int);
typedef int64_t (*SumSqrFunc)(const uchar *, const uchar *, uchar *, uchar *, int64_t, int);

// Indexed by depth; the user depth has no kernel.
const SumFunc sumKernels[8] = {sumKernel<uchar>,  sumKernel<schar>, sumKernel<ushort>,
                               sumKernel<short>,  sumKernel<int>,   sumKernel<float>,
                               sumKernel<double>, nullptr};
const SumSqrFunc sumSqrKernels[8] = {
        sumSqrKernel<uchar>, sumSqrKernel<schar>, sumSqrKernel<ushort>, sumSqrKernel<short>,
        sumSqrKernel<int>,   sumSqrKernel<float>, sumSqrKernel<double>, nullptr};

constexpr const char *kMeanSignature = "vez::Scalar vez::mean(vez::InputArray, vez::InputArray)";
constexpr const char *kMeanStdDevSignature =
        "void vez::meanStdDev(vez::InputArray, vez::OutputArray, vez::OutputArray, "
        "vez::InputArray)";

void requireMask(const Mat &mask, const char *signature)
{
	VEZ_ASSERT(mask.empty() || mask.type() == VEZ_8UC1, "mask.empty() || mask.type() == 0",
	           signature);
}

// Writes cn values into an output proxy (unless it refers to no array), created as cn x 1 64F
// unless its size is fixed, and zeroes the values it holds beyond them.
void writeColumn(OutputArray out, const double *values, int cn)
{
	if (out.kind() == _InputArray::NONE)
		return;
	if (!out.fixedSize())
		out.create(cn, 1, VEZ_64FC1, -1, true);
	const Mat dst = out.getMat();
	const int64_t dcn = (int64_t)dst.total();
	VEZ_ASSERT(dst.type() == VEZ_64FC1 && dst.isContinuous() &&
	                   (dst.cols == 1 || dst.rows == 1) && dcn >= cn,
	           "dst.type() == 6 && dst.isContinuous() && (dst.cols == 1 || dst.rows == 1) && "
	           "dcn >= cn",
	           kMeanStdDevSignature);
	double *d = (double *)dst.data;
	std::copy(values, values + cn, d);
	std::fill(d + cn, d + dcn, 0.0);
}

} // namespace

Scalar mean(InputArray _src, InputArray _mask)
{
	const Mat src = _src.getMat(), mask = _mask.getMat();
	requireMask(mask, kMeanSignature);
	const int depth = src.depth(), cn = src.channels();
	const SumFunc func = sumKernels[depth];
	VEZ_ASSERT(cn <= 4 && func != 0, "cn <= 4 && func != 0", kMeanSignature);

	const Mat *arrays[] = {&src, &mask, nullptr};
	uchar *ptrs[2];
	NAryMatIterator it(arrays, ptrs);
	const bool blocked = depth <= VEZ_16S;
	const int64_t limit = depth <= VEZ_8S ? 1 << 23 : 1 << 15;
	const int64_t total = (int64_t)it.planeSize;
	const int64_t blockSize = blocked ? std::min(limit, total) : total;

	Scalar s(0, 0, 0, 0);
	int blockSums[4] = {};
	uchar *sums = blocked ? (uchar *)blockSums : (uchar *)s.val;
	const int64_t taken = walkBlocks(
	        it, false, src.elemSize(), blockSize, blocked ? limit : INT64_MAX,
	        [&](const uchar *a, const uchar *, const uchar *m, int64_t pixels) {
		        return func(a, m, sums, pixels, cn);
	        },
	        [&] {
		        if (!blocked)
			        return;
		        for (int c = 0; c < cn; c++) {
			        s.val[c] += blockSums[c];
			        blockSums[c] = 0;
		        }
	        });
	const double scale = taken ? 1.0 / (double)taken : 0.0;
	for (double &v : s.val)
		v *= scale;
	return s;
}

void meanStdDev(InputArray _src, OutputArray _mean, OutputArray _sdv, InputArray _mask)
{
	const Mat src = _src.getMat(), mask = _mask.getMat();
	requireMask(mask, kMeanStdDevSignature);
	const int depth = src.depth(), cn = src.channels();
	const SumSqrFunc func = sumSqrKernels[depth];
	VEZ_ASSERT(func != 0, "func != 0", kMeanStdDevSignature);

	const Mat *arrays[] = {&src, &mask, nullptr};
	uchar *ptrs[2];
	NAryMatIterator it(arrays, ptrs);
	const bool blockedSums = depth <= VEZ_16S, blockedSquares = depth <= VEZ_8S;
	const int64_t limit = 1 << 15;
	const int64_t total = (int64_t)it.planeSize;
	const int64_t blockSize = blockedSums ? std::min(limit, total) : total;

	// Sums, square sums, then room for the int block sums and square sums.
	InlineBuffer<double> buffer(4 * (size_t)cn);
	double *s = buffer, *sq = s + cn;
	int *blockSums = (int *)(sq + cn), *blockSquares = blockSums + cn;
	std::fill(s, s + 2 * cn, 0.0);
	std::fill(blockSums, blockSums + 2 * cn, 0);
	uchar *sums = blockedSums ? (uchar *)blockSums : (uchar *)s;
	uchar *squares = blockedSquares ? (uchar *)blockSquares : (uchar *)sq;

	const int64_t taken = walkBlocks(
	        it, false, src.elemSize(), blockSize, blockedSums ? limit : INT64_MAX,
	        [&](const uchar *a, const uchar *, const uchar *m, int64_t pixels) {
		        return func(a, m, sums, squares, pixels, cn);
	        },
	        [&] {
		        for (int c = 0; blockedSums && c < cn; c++) {
			        s[c] += blockSums[c];
			        blockSums[c] = 0;
		        }
		        for (int c = 0; blockedSquares && c < cn; c++) {
			        sq[c] += blockSquares[c];
			        blockSquares[c] = 0;
		        }
	        });

	const double scale = taken ? 1.0 / (double)taken : 0.0;
	for (int c = 0; c < cn; c++) {
		s[c] *= scale;
		const double variance = sq[c] * scale - s[c] * s[c];
		sq[c] = variance < 0 ? 0 : std::sqrt(variance);
	}
	writeColumn(_mean, s, cn);
	writeColumn(_sdv, sq, cn);
}

} // namespace vez
