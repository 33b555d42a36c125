// Smallest and largest element with their first positions: one kernel per depth scanning a plane,
// positions kept as 1-based linear element positions and turned into indices at the end.
#include <cstdint>
#include <cstring>
#include <type_traits>
#include <utility>

#include "common_vez/core/vez2.h"
#include "common_vez/core/vez_internal.h"
#include "vez/nary_mat_iterator.hpp"
#include "vez/simd_switch.hpp"
#include "vez/stat.hpp"

namespace vez {

namespace {

// Values are compared as int up to 32S, as float for 32F and as double for 64F.
template <typename T>
using WorkType = std::conditional_t<std::is_floating_point_v<T>, T, int>;

// The running extremes: the working values and their positions, 0 while nothing is taken.
union Extreme {
	int i;
	float f;
	double d;
};

// The smallest and largest byte of an unmasked 8U run through the vector layer, while the kernel
// switch is set; the first position of each is found afterwards only when it beats the running
// value, so the result is the scalar scan's.
bool minMaxRun8u(const uchar *src, int64_t len, int *lowest, int *highest)
{
	constexpr int64_t kVector = (int64_t)v2::kBytes;
	if (!useSimdKernels || len < kVector)
		return false;
	v2::V16u8 low = v2::load_u8(src), high = low;
	int64_t i = kVector;
	for (; len - i >= 4 * kVector; i += 4 * kVector) {
		const v2::V16u8 x0 = v2::load_u8(src + i), x1 = v2::load_u8(src + i + kVector);
		const v2::V16u8 x2 = v2::load_u8(src + i + 2 * kVector);
		const v2::V16u8 x3 = v2::load_u8(src + i + 3 * kVector);
		low = v2::min(low, v2::min(v2::min(x0, x1), v2::min(x2, x3)));
		high = v2::max(high, v2::max(v2::max(x0, x1), v2::max(x2, x3)));
	}
	for (; len - i >= kVector; i += kVector) {
		low = v2::min(low, v2::load_u8(src + i));
		high = v2::max(high, v2::load_u8(src + i));
	}
	int lo = 255, hi = 0;
	for (size_t lane = 0; lane < v2::kBytes; lane++) {
		lo = std::min<int>(lo, v2::lane(low, lane));
		hi = std::max<int>(hi, v2::lane(high, lane));
	}
	for (; i < len; i++) {
		lo = std::min<int>(lo, src[i]);
		hi = std::max<int>(hi, src[i]);
	}
	*lowest = lo;
	*highest = hi;
	return true;
}

// The first element taken (not NaN, mask byte non-zero) seeds both extremes; after it only a
// strictly smaller or larger value moves them, so the first of equal extremes wins.
template <typename T>
void minMaxKernel(const uchar *src_, const uchar *mask, Extreme *minVal, Extreme *maxVal,
                  uint64_t *minPos, uint64_t *maxPos, int64_t len, uint64_t start)
{
	using W = WorkType<T>;
	const T *src = (const T *)src_;
	W lowest = *(W *)minVal, highest = *(W *)maxVal;
	if constexpr (std::is_same_v<T, uchar>) {
		int lo, hi;
		if (!mask && minMaxRun8u(src, len, &lo, &hi)) {
			if (*minPos == 0 || lo < lowest) {
				lowest = lo;
				*minPos = start + (const uchar *)std::memchr(src, lo, len) - src;
			}
			if (*maxPos == 0 || hi > highest) {
				highest = hi;
				*maxPos = start + (const uchar *)std::memchr(src, hi, len) - src;
			}
			*(W *)minVal = lowest;
			*(W *)maxVal = highest;
			return;
		}
	}
	for (int64_t i = 0; i < len; i++) {
		if (mask && !mask[i])
			continue;
		const W v = src[i];
		if (v != v)
			continue;
		if (v < lowest || *minPos == 0) {
			lowest = v;
			*minPos = start + i;
		}
		if (v > highest || *maxPos == 0) {
			highest = v;
			*maxPos = start + i;
		}
	}
	*(W *)minVal = lowest;
	*(W *)maxVal = highest;
}

typedef void (*MinMaxFunc)(const uchar *, const uchar *, Extreme *, Extreme *, uint64_t *,
                           uint64_t *, int64_t, uint64_t);

// Indexed by depth; the user depth has no kernel.
const MinMaxFunc minMaxKernels[8] = {
        minMaxKernel<uchar>, minMaxKernel<schar>, minMaxKernel<ushort>, minMaxKernel<short>,
        minMaxKernel<int>,   minMaxKernel<float>, minMaxKernel<double>, nullptr};

// Position p > 0 is the element at offset p - 1 in the array's order; 0 gives -1 for every index.
void offsetToIndex(int dims, const int *size, uint64_t pos, int *idx)
{
	uint64_t offset = pos - 1;
	for (int i = dims - 1; i >= 0; i--) {
		if (pos == 0) {
			idx[i] = -1;
			continue;
		}
		idx[i] = (int)(offset % (uint64_t)size[i]);
		offset /= (uint64_t)size[i];
	}
}

double valueOf(const Extreme &e, int depth)
{
	return depth == VEZ_32F ? e.f : depth == VEZ_64F ? e.d : e.i;
}

} // namespace

void minMaxIdx(InputArray _src, double *minVal, double *maxVal, int *minIdx, int *maxIdx,
               InputArray _mask)
{
	constexpr const char *kSignature = "void vez::minMaxIdx(vez::InputArray, double*, double*, "
	                                   "int*, int*, vez::InputArray)";
	const Mat src = _src.getMat(), mask = _mask.getMat();
	const int depth = src.depth(), cn = src.channels();
	VEZ_ASSERT((cn == 1 && (mask.empty() || mask.type() == VEZ_8UC1)) ||
	                   (cn >= 1 && mask.empty() && !minIdx && !maxIdx),
	           "(cn == 1 && (mask.empty() || mask.type() == 0)) || (cn >= 1 && mask.empty() && "
	           "!minIdx && !maxIdx)",
	           kSignature);
	const MinMaxFunc func = minMaxKernels[depth];
	VEZ_ASSERT(func != 0, "func != 0", kSignature);

	const Mat *arrays[] = {&src, &mask, nullptr};
	uchar *ptrs[2];
	NAryMatIterator it(arrays, ptrs);
	const int64_t planeSize = (int64_t)it.planeSize * cn;

	Extreme lowest, highest;
	if (depth == VEZ_32F) {
		lowest.f = 3.4028234663852886e38f;
		highest.f = -lowest.f;
	} else if (depth == VEZ_64F) {
		lowest.d = 1.7976931348623157e308;
		highest.d = -lowest.d;
	} else {
		lowest.i = 2147483647;
		highest.i = -2147483647 - 1;
	}
	uint64_t minPos = 0, maxPos = 0, start = 1;
	for (size_t p = 0; p < it.planeCount; p++, ++it, start += (uint64_t)planeSize)
		func(ptrs[0], ptrs[1], &lowest, &highest, &minPos, &maxPos, planeSize, start);

	const bool taken = minPos != 0;
	if (minVal)
		*minVal = taken ? valueOf(lowest, depth) : 0.0;
	if (maxVal)
		*maxVal = taken ? valueOf(highest, depth) : 0.0;
	if (minIdx)
		offsetToIndex(src.dims, src.size.p, minPos, minIdx);
	if (maxIdx)
		offsetToIndex(src.dims, src.size.p, maxPos, maxIdx);
}

void minMaxLoc(InputArray _src, double *minVal, double *maxVal, Point *minLoc, Point *maxLoc,
               InputArray mask)
{
	const Mat src = _src.getMat();
	VEZ_ASSERT(src.dims <= 2, "img.dims <= 2",
	           "void vez::minMaxLoc(vez::InputArray, double*, double*, vez::Point*, "
	           "vez::Point*, vez::InputArray)");
	minMaxIdx(_src, minVal, maxVal, (int *)minLoc, (int *)maxLoc, mask);
	if (minLoc)
		std::swap(minLoc->x, minLoc->y);
	if (maxLoc)
		std::swap(maxLoc->x, maxLoc->y);
}

} // namespace vez
