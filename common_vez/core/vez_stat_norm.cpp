// Norms of one array and of the difference of two, walked plane by plane in blocks that keep the
// integer sums exact, and their plain-function entry.
#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdint>

#include "common_vez/core/norm_kernels.h"
#include "common_vez/core/stat_kernels.h"
#include "common_vez/core/vez_internal.h"
#include "vez/arithm.hpp"
#include "vez/stat.hpp"
#include "vez/stat_c.h"

namespace vez {

namespace stat {

// Two running maxima, so consecutive vectors do not wait for each other.
int64_t infRun8u(const uchar *a, const uchar *b, int64_t n, int *largest)
{
	constexpr int64_t kVector = (int64_t)v2::kBytes;
	// Without b the term is the value itself, with b the absolute difference of the pair, so the
	// same loops serve one array and two.
	auto term = [&](int64_t at) {
		const v2::V16u8 x = v2::load_u8(a + at);
		return b ? v2::absdiff(x, v2::load_u8(b + at)) : x;
	};
	v2::V16u8 even = v2::splat_u8(0), odd = even;
	int64_t i = 0;
	for (; n - i >= 2 * kVector; i += 2 * kVector) {
		even = v2::max(even, term(i));
		odd = v2::max(odd, term(i + kVector));
	}
	// At most one whole vector is left here. A run shorter than two vectors leaves odd at zero,
	// which cannot raise the maximum.
	for (; n - i >= kVector; i += kVector)
		even = v2::max(even, term(i));
	const v2::V16u8 top = v2::max(even, odd);
	// The incoming *largest takes part in the comparison, so a maximum found in an earlier run is
	// kept.
	for (size_t lane = 0; lane < v2::kBytes; lane++)
		*largest = std::max<int>(*largest, v2::lane(top, lane));
	// The number of values taken, whole vectors only: with 16-byte vectors, n = 50 gives one pair,
	// one single vector and a return of 48. The last 2 values are not in *largest yet.
	return i;
}

// The sums of a block stay below 2^31 (the block limits), so do the lanes'.
int64_t l1Run8u(const uchar *a, int64_t n, int *sum)
{
	constexpr int64_t kVector = (int64_t)v2::kBytes;
	v2::V4u32 even = v2::splat_u32(0), odd = even;
	int64_t i = 0;
	for (; n - i >= 2 * kVector; i += 2 * kVector) {
		even = v2::add_byte_sums(even, v2::load_u8(a + i));
		odd = v2::add_byte_sums(odd, v2::load_u8(a + i + kVector));
	}
	for (; n - i >= kVector; i += kVector)
		even = v2::add_byte_sums(even, v2::load_u8(a + i));
	*sum += (int)(laneTotal(even) + laneTotal(odd));
	return i;
}

// Adds the squares of bytes, or of byte differences when b is given, for whole vectors only and
// returns how many values that covered. The cast of the total to int relies on the L2 block limit
// in kernelNorm.
int64_t l2Run8u(const uchar *a, const uchar *b, int64_t n, int *sum)
{
	constexpr int64_t kVector = (int64_t)v2::kBytes;
	auto term = [&](int64_t at) {
		const v2::V16u8 x = v2::load_u8(a + at);
		return b ? v2::absdiff(x, v2::load_u8(b + at)) : x;
	};
	v2::V4u32 squares = v2::splat_u32(0);
	int64_t i = 0;
	for (; n - i >= kVector; i += kVector)
		squares = v2::add_squares(squares, term(i));
	*sum += (int)laneTotal(squares);
	return i;
}

} // namespace stat

namespace {

using namespace stat;

// The type behind acc depends on the norm and the depth, so the caller must pass the matching one,
// already holding a start value. len counts pixels when cn is the channel count, or single values
// when cn is 1.
typedef void (*NormFunc)(const uchar *src1, const uchar *src2, const uchar *mask, uchar *acc,
                         int64_t len, int cn);

// TwoSources is fixed at compile time, so the choice between a norm and a difference norm is made
// once, when the table is picked, and not per element.
template <bool TwoSources>
struct NormTable {
	// Rows: Inf, L1, L2 (and L2SQR); columns: depth; the user depth has no kernel.
	static constexpr NormFunc kernels[3][8] = {
	        {normInf<uchar, TwoSources>, normInf<schar, TwoSources>,
	         normInf<ushort, TwoSources>, normInf<short, TwoSources>, normInf<int, TwoSources>,
	         normInf<float, TwoSources>, normInf<double, TwoSources>, nullptr},
	        {normL1<uchar, TwoSources>, normL1<schar, TwoSources>, normL1<ushort, TwoSources>,
	         normL1<short, TwoSources>, normL1<int, TwoSources>, normL1<float, TwoSources>,
	         normL1<double, TwoSources>, nullptr},
	        {normL2<uchar, TwoSources>, normL2<schar, TwoSources>, normL2<ushort, TwoSources>,
	         normL2<short, TwoSources>, normL2<int, TwoSources>, normL2<float, TwoSources>,
	         normL2<double, TwoSources>, nullptr},
	};
};

// kernelNorm serves both public functions and gets one of these passed in, so a failed assertion
// names the function that was called.
constexpr const char *kNormSignature = "double vez::norm(vez::InputArray, int, vez::InputArray)";
constexpr const char *kNormDiffSignature =
        "double vez::norm(vez::InputArray, vez::InputArray, int, vez::InputArray)";

bool isHamming(int normType)
{
	return normType == NORM_HAMMING || normType == NORM_HAMMING2;
}

// Codes are compared whole, so a mix of norm bits is refused. The Hamming norms need
// single-channel bytes, which lets the code after this check treat elements, values and bytes as
// the same count.
bool isKnownNorm(int normType, int type)
{
	return normType == NORM_INF || normType == NORM_L1 || normType == NORM_L2 ||
	       normType == NORM_L2SQR || (isHamming(normType) && type == VEZ_8UC1);
}

// Callers test isHamming first, so a code other than NORM_HAMMING can only be NORM_HAMMING2 here.
int cellSizeOf(int normType)
{
	return normType == NORM_HAMMING ? 1 : 2;
}

// The continuous unmasked 32F norms, straight over all values.
double float32Norm(const uchar *a, const uchar *b, int normType, int64_t n)
{
	// The shift turns the norm code into the table row, and NORM_L2 and NORM_L2SQR land on the
	// same one; they differ only in the final square root.
	const NormFunc *row = b ? NormTable<true>::kernels[normType >> 1]
	                        : NormTable<false>::kernels[normType >> 1];
	// The 32F maximum is kept as a float but the sums as a double. The kernel writes through a
	// byte pointer, so a wrong accumulator type here would go unnoticed by the compiler.
	if (normType == NORM_INF) {
		float largest = 0;
		row[VEZ_32F](a, b, nullptr, (uchar *)&largest, n, 1);
		return largest;
	}
	double sum = 0;
	row[VEZ_32F](a, b, nullptr, (uchar *)&sum, n, 1);
	return normType == NORM_L2 ? std::sqrt(sum) : sum;
}

// Steps 7 on of both norms: the kernel over the planes of {src1, src2 (or none), mask}, integer L1
// and L2 sums emptied into a double before they could overflow. The limits count values, so they
// shrink with the channel count, for one array as for two.
double kernelNorm(const Mat &src1, const Mat *src2, const Mat &mask, int normType,
                  const char *signature)
{
	const int depth = src1.depth(), cn = src1.channels();
	const NormFunc func = src2 ? NormTable<true>::kernels[normType >> 1][depth]
	                           : NormTable<false>::kernels[normType >> 1][depth];
	// isKnownNorm does not look at the depth for Inf, L1 and L2, so the user depth gets this far
	// and is stopped by its null table entry.
	VEZ_ASSERT(func != 0, "func != 0", signature);

	const bool l1 = normType == NORM_L1;
	// Only these sums are gathered in an int. Squares of 16-bit values are left out because one
	// alone can reach 65535 * 65535 = 4294836225, past the int range.
	const bool blocked =
	        (l1 && depth <= VEZ_16S) || (!l1 && normType != NORM_INF && depth <= VEZ_8S);
	// Worst cases per block: 2^23 bytes of 255 sum to 2139095040, 2^15 squares of 255 to
	// 2130739200 and 2^15 16-bit values of 65535 to 2147450880, all below 2^31. With 3 channels
	// the first limit becomes 2796202 pixels.
	const int64_t limit = (l1 && depth <= VEZ_8S ? 1 << 23 : 1 << 15) / cn;

	// With one source the mask moves up to the second slot and the list ends there, so walkBlocks
	// must be told through its second argument which layout the pointers have.
	const Mat *arrays[] = {&src1, src2 ? src2 : &mask, src2 ? &mask : nullptr, nullptr};
	uchar *ptrs[3] = {};
	NAryMatIterator it(arrays, ptrs);
	const int64_t total = (int64_t)it.planeSize;
	const int64_t blockSize = blocked ? std::min(limit, total) : total;

	union {
		int i;
		int64_t l;
		float f;
		double d;
	} acc = {};
	double result = 0;
	uchar *accumulator = blocked ? (uchar *)&acc.i : (uchar *)&acc;
	walkBlocks(
	        it, src2 != nullptr, src1.elemSize(), blockSize, blocked ? limit : INT64_MAX,
	        [&](const uchar *a, const uchar *b, const uchar *m, int64_t pixels) {
		        // Each block adds to the same accumulator. All its pixels are reported, masked out
		        // or not, so the count can only overstate what the int sum holds.
		        func(a, b, m, accumulator, pixels, cn);
		        return pixels;
	        },
	        [&] {
		        if (!blocked)
			        return;
		        // Emptying the int into the double and setting it back to zero belong together:
		        // without the reset the next block would be added on top of a sum already counted.
		        result += acc.i;
		        acc.i = 0;
	        });

	if (normType == NORM_INF) {
		// The magnitude of -2147483648, or the difference of two distant ints, does not fit an
		// int, so the 32S maximum is read as 64 bits.
		if (depth == VEZ_32S)
			return (double)acc.l;
		return depth == VEZ_32F ? acc.f : depth == VEZ_64F ? acc.d : acc.i;
	}
	// Sums that were not blocked were gathered in a double from the start, and result is still
	// zero for them.
	if (!blocked)
		result = acc.d;
	return normType == NORM_L2 ? std::sqrt(result) : result;
}

} // namespace

double norm(InputArray _src, int normType, InputArray _mask)
{
	const Mat src = _src.getMat(), mask = _mask.getMat();
	// The relative norm passes its divisor call a normType with NORM_RELATIVE still set; that bit
	// must be gone before the codes are compared.
	normType &= 7;
	VEZ_ASSERT(isKnownNorm(normType, src.type()),
	           "normType == NORM_INF || normType == NORM_L1 || normType == NORM_L2 || normType "
	           "== NORM_L2SQR || ((normType == NORM_HAMMING || normType == NORM_HAMMING2) && "
	           "src.type() == 0)",
	           kNormSignature);

	// Without gaps or mask the matrix is one long run, so len counts values across all channels
	// and no plane iterator is needed.
	if (src.isContinuous() && mask.empty()) {
		const int64_t len = (int64_t)src.total() * src.channels();
		if (src.depth() == VEZ_32F)
			return float32Norm(src.data, nullptr, normType, len);
		if (isHamming(normType))
			return (double)hammingCount(src.data, nullptr, len, cellSizeOf(normType));
	}

	VEZ_ASSERT(mask.empty() || mask.type() == VEZ_8UC1, "mask.empty() || mask.type() == 0",
	           kNormSignature);

	if (isHamming(normType)) {
		// The mask is folded into a temporary copy of the bits, and the second call then runs
		// without a mask, so this recursion is one level deep.
		if (!mask.empty()) {
			Mat bits;
			bits.create(src.dims, src.size.p, src.type());
			bitwise_and(src, mask, bits, emptyOutputArray());
			return norm(bits, normType, emptyOutputArray());
		}
		const Mat *arrays[] = {&src, nullptr};
		uchar *ptrs[1];
		NAryMatIterator it(arrays, ptrs);
		int64_t count = 0;
		for (size_t p = 0; p < it.planeCount; p++, ++it)
			count += hammingCount(ptrs[0], nullptr, (int64_t)it.planeSize,
			                      cellSizeOf(normType));
		return (double)count;
	}
	return kernelNorm(src, nullptr, mask, normType, kNormSignature);
}

double norm(InputArray _src1, InputArray _src2, int normType, InputArray _mask)
{
	// The difference norm divided by the norm of the second array. DBL_EPSILON keeps the divisor
	// above zero: a difference of 3 against an all-zero array gives about 1.35e16, not infinity.
	if (normType & NORM_RELATIVE)
		return norm(_src1, _src2, normType & ~NORM_RELATIVE, _mask) /
		       (norm(_src2, normType, _mask) + DBL_EPSILON);

	const Mat src1 = _src1.getMat(), src2 = _src2.getMat(), mask = _mask.getMat();
	VEZ_ASSERT(src1.size == src2.size && src1.type() == src2.type(),
	           "src1.size == src2.size && src1.type() == src2.type()", kNormDiffSignature);
	normType &= 7;
	VEZ_ASSERT(isKnownNorm(normType, src1.type()),
	           "normType == NORM_INF || normType == NORM_L1 || normType == NORM_L2 || normType "
	           "== NORM_L2SQR || ((normType == NORM_HAMMING || normType == NORM_HAMMING2) && "
	           "src1.type() == 0)",
	           kNormDiffSignature);

	// Both arrays must be free of gaps, as one index runs through the two of them.
	if (src1.isContinuous() && src2.isContinuous() && mask.empty() && src1.depth() == VEZ_32F)
		return float32Norm(src1.data, src2.data, normType,
		                   (int64_t)src1.total() * src1.channels());

	VEZ_ASSERT(mask.empty() || mask.type() == VEZ_8UC1, "mask.empty() || mask.type() == 0",
	           kNormDiffSignature);

	if (isHamming(normType)) {
		// The bits that differ are the set bits of the exclusive or, so after masking, the
		// one-array norm of that result is the masked distance.
		if (!mask.empty()) {
			Mat bits;
			bits.create(src1.dims, src1.size.p, src1.type());
			bitwise_xor(src1, src2, bits, emptyOutputArray());
			bitwise_and(bits, mask, bits, emptyOutputArray());
			return norm(bits, normType, emptyOutputArray());
		}
		const Mat *arrays[] = {&src1, &src2, nullptr};
		uchar *ptrs[2];
		NAryMatIterator it(arrays, ptrs);
		int64_t count = 0;
		for (size_t p = 0; p < it.planeCount; p++, ++it)
			count += hammingCount(ptrs[0], ptrs[1], (int64_t)it.planeSize,
			                      cellSizeOf(normType));
		return (double)count;
	}
	return kernelNorm(src1, &src2, mask, normType, kNormDiffSignature);
}

} // namespace vez

extern "C" double vezNorm(const VezArr *imgA, const VezArr *imgB, int normType,
                          const VezArr *maskarr)
{
	// A lone array may come in either place. Moving it to imgA first lets the assertion below test
	// imgB alone for a second array.
	if (!imgA) {
		imgA = imgB;
		imgB = nullptr;
	}
	const vez::Mat a = vez::vezarrToMat(imgA);
	const vez::Mat mask = maskarr ? vez::vezarrToMat(maskarr) : vez::Mat();
	VEZ_ASSERT(maskarr == nullptr && a.channels() <= 1 && !imgB,
	           "maskarr == __null && a.channels() <=1 && !imgB",
	           "double vezNorm(const void*, const void*, int, const void*)");
	return vez::norm(a, normType, vez::emptyOutputArray());
}
