// The weighted sum alpha x src1 + beta x src2 + gamma at every depth, and the element-wise product
// (gemm) and quotient (divide). The 32F kernels run through the vector layer whatever the switch;
// their per-element tails use the same formula, operation by operation, so every element gets the
// same bits either way.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <type_traits>

#include "common_vez/core/convert_kernels.h"
#include "common_vez/core/saturate.h"
#include "common_vez/core/vez2.h"
#include "common_vez/core/vez_internal.h"
#include "vez/arithm.hpp"
#include "vez/nary_mat_iterator.hpp"

namespace vez {

namespace {

// Signed on purpose: for a row shorter than two vectors, width - 2 * kFloatLanes goes negative and
// the vector loops are skipped, where an unsigned bound would wrap to a huge count.
constexpr ptrdiff_t kFloatLanes = (ptrdiff_t)(v2::kBytes / sizeof(float));

// Floating-point depths take a plain cast, so nothing is clamped there. Integer depths are rounded
// first and then saturated, so a uchar sum of 300.0 is stored as 255.
template <typename T>
inline T storeWeighted(double t)
{
	if constexpr (std::is_floating_point_v<T>)
		return (T)t;
	else
		return saturate_cast<T>(roundHalfEven(t));
}

// The working precision of a depth: double for 32S and 64F, single for the others.
template <typename T>
using WorkType =
        std::conditional_t<std::is_same_v<T, int> || std::is_same_v<T, double>, double, float>;

// t = beta x b, then alpha x a + t, then t + gamma; with beta 0 in the working precision the
// second source is not read: alpha x a + gamma.
template <typename T>
void addWeighted_(const uchar *src1, size_t step1, const uchar *src2, size_t step2, uchar *dst,
                  size_t step, Size *size, void *scalars)
{
	using WT = WorkType<T>;
	// The caller packs the scalars as three doubles in the order alpha, beta, gamma.
	const double *w = static_cast<const double *>(scalars);
	// Narrowing happens before the zero test below: a beta of 1e-50 becomes 0 in single precision
	// but stays non-zero for int and double.
	const WT alpha = (WT)w[0], beta = (WT)w[1], gamma = (WT)w[2];
	const bool skip_src2 = beta == 0;
	auto one = [&](T a, const T *b) {
		// This is more than a shortcut: src2 may be null here, and 0 times an infinity or NaN from
		// it would spoil the sum.
		if (skip_src2)
			return storeWeighted<T>(alpha * (WT)a + gamma);
		// Keep this order in step with the vector lambda below. Floating-point addition is not
		// associative, so regrouping one of them would make tail elements differ from vector
		// elements.
		WT t = beta * (WT)*b;
		t = alpha * (WT)a + t;
		return storeWeighted<T>(t + gamma);
	};
	// Steps are in bytes, so the row pointers advance as uchar and are cast to T afresh in each
	// row.
	for (int y = 0; y < size->height; y++, src1 += step1, src2 += step2, dst += step) {
		const T *a = reinterpret_cast<const T *>(src1);
		const T *b = reinterpret_cast<const T *>(src2);
		T *d = reinterpret_cast<T *>(dst);
		ptrdiff_t x = 0;
		if constexpr (std::is_same_v<T, float>) {
			const v2::V4f32 va = v2::splat_f32(alpha), vb = v2::splat_f32(beta);
			const v2::V4f32 vg = v2::splat_f32(gamma);
			auto vec = [&](ptrdiff_t i) {
				const v2::V4f32 weighted_a = v2::mul(va, v2::load_f32(a + i));
				if (skip_src2)
					return v2::add(weighted_a, vg);
				return v2::add(
				        v2::add(weighted_a, v2::mul(vb, v2::load_f32(b + i))), vg);
			};
			// Two vectors per turn. With 4 lanes and a width of 11, the turn at x = 0 covers 0 to
			// 7, and the elements 8 to 10 are left to the scalar loop.
			for (; x <= size->width - 2 * kFloatLanes; x += 2 * kFloatLanes) {
				v2::store(vec(x), d + x);
				v2::store(vec(x + kFloatLanes), d + x + kFloatLanes);
			}
		}
		// Finishes the float tail, and does the whole row for the other depths, where x is still
		// 0.
		for (; x < size->width; x++)
			d[x] = one(a[x], skip_src2 ? nullptr : b + x);
	}
}

// Indexed by Mat::depth(), so the order of the entries must follow the depth codes. The null last
// entry is a depth without a kernel, which addWeighted refuses by assertion.
const VeztFunc addWeightedTable[8] = {
        addWeighted_<uchar>, addWeighted_<schar>, addWeighted_<ushort>, addWeighted_<short>,
        addWeighted_<int>,   addWeighted_<float>, addWeighted_<double>, nullptr,
};

// Must give the same answer as skip_src2 in the kernel. If it said false while the kernel saw a
// non-zero beta, the kernel would read through the null src2 it is then given.
bool usesSecondSource(int depth, double beta)
{
	if (depth == VEZ_32S || depth == VEZ_64F)
		return beta != 0;
	return (float)beta != 0;
}

// Runs row(a, b, c, n) over every row (or plane) of three matrices of one size.
template <typename Row>
void forEachRowOfThree(const Mat &a, const Mat &b, Mat &c, Row row)
{
	const Mat *arrays[] = {&a, &b, &c};
	uchar *ptrs[3];
	NAryMatIterator it(arrays, ptrs, 3);
	// planeSize is used as the number of values, which holds because the callers let only
	// single-channel types through.
	for (size_t i = 0; i < it.planeCount; i++, ++it)
		row(ptrs[0], ptrs[1], ptrs[2], (ptrdiff_t)it.planeSize);
}

// The output is checked like the inputs and never created here, so callers of gemm and divide must
// pass c already allocated with the right type and size.
void requireSameTypes(const Mat &a, const Mat &b, const Mat &c, const char *signature)
{
	VEZ_ASSERT((a.type() == b.type()) && (a.type() == c.type()),
	           "(a.type() == b.type()) && (a.type() == c.type())", signature);
}

// Direct indexing would read and write past a smaller operand.
void requireSameSizes(const Mat &a, const Mat &b, const Mat &c, const char *signature)
{
	VEZ_ASSERT(a.size == b.size && a.size == c.size, "a.size == b.size && a.size == c.size",
	           signature);
}

// T must be the element type of all three matrices, since the pointers are reinterpreted without a
// check. The product functor does its own saturation; its result is stored as it comes.
template <typename T, typename F>
void productRows(const Mat &a, const Mat &b, Mat &c, F product)
{
	forEachRowOfThree(a, b, c, [&](const uchar *pa, const uchar *pb, uchar *pc, ptrdiff_t n) {
		const T *x = reinterpret_cast<const T *>(pa);
		const T *y = reinterpret_cast<const T *>(pb);
		T *z = reinterpret_cast<T *>(pc);
		for (ptrdiff_t i = 0; i < n; i++)
			z[i] = product(x[i], y[i]);
	});
}

} // namespace

// Validates the operands, creates the destination, flattens the image where it can and hands it to
// the kernel of src1's depth. The last parameter is ignored.
void addWeighted(InputArray src1_, double alpha, InputArray src2_, double beta, double gamma,
                 OutputArray dst_, int)
{
	constexpr const char *kSignature =
	        "void vez::addWeighted(vez::InputArray, double, "
	        "vez::InputArray, double, double, vez::OutputArray, int)";
	const Mat src1 = src1_.getMat(), src2 = src2_.getMat();
	VEZ_ASSERT(!src1.empty(), "!src1.empty()", kSignature);
	{
		const Mat dst = dst_.getMat();
		// A destination that already holds data must match src1; an empty one is simply created
		// further down.
		if (!dst.empty()) {
			VEZ_ASSERT(dst.type() == src1.type(), "dst.type()==src1.type()",
			           kSignature);
			if (dst.dims <= 2 && src1.dims <= 2)
				VEZ_ASSERT(dst.size() == src1.size(), "dst.size()==src1.size()",
				           kSignature);
		}
	}
	const VeztFunc func = addWeightedTable[src1.depth()];
	VEZ_ASSERT(func != nullptr, "func != 0", kSignature);
	const bool uses_src2 = usesSecondSource(src1.depth(), beta);
	// src2 is checked only when it will be read, so with a zero beta it may be empty or of another
	// type.
	if (uses_src2)
		VEZ_ASSERT(src2.type() == src1.type() && src2.size == src1.size,
		           "src2.type() == src1.type() && src2.size == src1.size", kSignature);
	dst_.create(src1.size(), src1.type());
	Mat dst = dst_.getMat();

	// The kernels count single values, not pixels: a 640x480 image of 3 channels is 1920 wide, and
	// becomes one row of 921600 when every matrix read or written is continuous.
	Size sz(src1.cols * src1.channels(), src1.rows);
	// Taken in 64 bits because the product can pass the int range of Size::width; such images are
	// processed row by row.
	const int64_t all = (int64_t)sz.width * sz.height;
	if (src1.isContinuous() && dst.isContinuous() && (!uses_src2 || src2.isContinuous()) &&
	    all <= INT32_MAX) {
		sz.width = (int)all;
		sz.height = 1;
	}
	double weights[] = {alpha, beta, gamma};
	func(src1.data, src1.step, uses_src2 ? src2.data : nullptr,
	     uses_src2 ? (size_t)src2.step : 0, dst.data, dst.step, &sz, weights);
}

// Multiplies element by element; this is not a matrix product. An unsupported type prints a
// message and leaves c untouched.
void gemm(const Mat &a, const Mat &b, Mat &c)
{
	constexpr const char *kSignature =
	        "void vez::gemm(const vez::Mat&, const vez::Mat&, vez::Mat&)";
	requireSameTypes(a, b, c, kSignature);
	switch (a.type()) {
	case VEZ_8UC1:
		requireSameSizes(a, b, c, kSignature);
		return productRows<uchar>(
		        a, b, c, [](uchar x, uchar y) { return (uchar)std::min(x * y, 255); });
	case VEZ_16UC1:
		requireSameSizes(a, b, c, kSignature);
		// Without the cast both operands would promote to int, and 65535 x 65535 = 4294836225
		// would overflow it; the value fits uint32_t.
		return productRows<ushort>(a, b, c, [](ushort x, ushort y) {
			return (ushort)std::min<uint32_t>((uint32_t)x * y, 65535);
		});
	case VEZ_16SC1:
		requireSameSizes(a, b, c, kSignature);
		// The largest magnitude, -32768 x -32768 = 1073741824, fits int32_t and is then saturated
		// to 32767.
		return productRows<short>(a, b, c, [](short x, short y) {
			return saturate_cast<short>((int32_t)x * y);
		});
	case VEZ_32FC1:
		requireSameSizes(a, b, c, kSignature);
		return forEachRowOfThree(
		        a, b, c, [](const uchar *pa, const uchar *pb, uchar *pc, ptrdiff_t n) {
			        const float *x = reinterpret_cast<const float *>(pa);
			        const float *y = reinterpret_cast<const float *>(pb);
			        float *z = reinterpret_cast<float *>(pc);
			        ptrdiff_t i = 0;
			        for (; i <= n - 2 * kFloatLanes; i += 2 * kFloatLanes) {
				        v2::store(v2::mul(v2::load_f32(x + i), v2::load_f32(y + i)),
				                  z + i);
				        v2::store(v2::mul(v2::load_f32(x + i + kFloatLanes),
				                          v2::load_f32(y + i + kFloatLanes)),
				                  z + i + kFloatLanes);
			        }
			        for (; i < n; i++)
				        z[i] = x[i] * y[i];
		        });
	case VEZ_64FC1:
		requireSameSizes(a, b, c, kSignature);
		return productRows<double>(a, b, c, [](double x, double y) { return x * y; });
	default:
		std::puts("gemm error:mat type is not vez_8uc1 or vez_64fc1");
	}
}

// Integer quotient, truncated: 7 / 2 gives 3. It never exceeds the dividend, so no saturation is
// needed.
void divide(const Mat &a, const Mat &b, Mat &c)
{
	constexpr const char *kSignature =
	        "void vez::divide(const vez::Mat&, const vez::Mat&, vez::Mat&)";
	requireSameTypes(a, b, c, kSignature);
	if (a.type() != VEZ_8UC1) {
		std::puts("gemm error:mat type is not vez_8uc1");
		return;
	}
	requireSameSizes(a, b, c, kSignature);
	forEachRowOfThree(a, b, c, [&](const uchar *x, const uchar *y, uchar *z, ptrdiff_t n) {
		for (ptrdiff_t i = 0; i < n; i++) {
			// Tested as each element is reached, so quotients ahead of a zero divisor are already
			// written to c when the assertion fires.
			VEZ_ASSERT(y[i] != 0, "b.data[i] != 0", kSignature);
			z[i] = (uchar)(x[i] / y[i]);
		}
	});
}

} // namespace vez
