// The norm kernels of one array and of the difference of two: per depth, the largest term (Inf),
// the sum of absolute terms (L1) and of squared terms (L2), with the accumulator types that keep
// 8- and 16-bit sums in integers. 32S differences and absolute values are taken in 64 bits.
#pragma once

#include <cmath>
#include <cstdint>
#include <type_traits>

#include "common_vez/core/vez2.h"
#include "vez/simd_switch.hpp"
#include "vez/stat.hpp"

namespace vez::stat {

template <typename T>
struct NormAccumulators {
	using Inf = int;
	using L1 = int;
	using L2 = std::conditional_t<(sizeof(T) == 1), int, double>;
};
template <>
struct NormAccumulators<int> {
	using Inf = int64_t;
	using L1 = double;
	using L2 = double;
};
template <>
struct NormAccumulators<float> {
	using Inf = float;
	using L1 = double;
	using L2 = double;
};
template <>
struct NormAccumulators<double> {
	using Inf = double;
	using L1 = double;
	using L2 = double;
};

// Where a term is formed: int for 8- and 16-bit data, 64 bits for 32S, the element's own type for
// floats (so a 32F difference is rounded to single precision).
template <typename T>
using Wide = std::conditional_t<std::is_floating_point_v<T>, T,
                                std::conditional_t<(sizeof(T) < 4), int, int64_t>>;

template <typename W>
W absolute(W x)
{
	if constexpr (std::is_floating_point_v<W>)
		return std::fabs(x);
	else
		return x < 0 ? -x : x;
}

// |a[i]| of one source, or |a[i] - b[i]| of two.
template <typename T, bool TwoSources>
struct AbsTerms {
	const T *a, *b;
	Wide<T> operator()(int64_t i) const
	{
		if constexpr (TwoSources)
			return absolute<Wide<T>>((Wide<T>)a[i] - (Wide<T>)b[i]);
		else
			return absolute<Wide<T>>(a[i]);
	}
};

template <typename A, typename W>
A squared(W t)
{
	if constexpr (std::is_integral_v<A>)
		return (A)(t * t);
	else
		return (A)t * (A)t;
}

// The largest term: of the masked pixels' channels one by one, or of the whole run starting from 0
// and then against the accumulator. NaN terms never win a comparison.
template <typename A, typename Terms>
void infTerms(Terms terms, const uchar *mask, A *acc, int64_t len, int cn)
{
	if (mask) {
		for (int64_t i = 0; i < len; i++)
			if (mask[i])
				for (int c = 0; c < cn; c++) {
					const A t = (A)terms(i * cn + c);
					if (t > *acc)
						*acc = t;
				}
		return;
	}
	A largest = 0;
	for (int64_t k = 0, n = len * cn; k < n; k++) {
		const A t = (A)terms(k);
		if (t > largest)
			largest = t;
	}
	if (largest > *acc)
		*acc = largest;
}

// Sums term(k) in the accumulator type: masked pixels channel by channel; otherwise a partial sum
// from 0, in groups of four added ((t0 + t1) + t2) + t3 when Grouped, added to the accumulator.
template <typename A, bool Grouped, typename Term>
void sumTerms(Term term, const uchar *mask, A *acc, int64_t len, int cn, int64_t k = 0)
{
	if (mask) {
		for (int64_t i = 0; i < len; i++)
			if (mask[i])
				for (int c = 0; c < cn; c++)
					*acc += term(i * cn + c);
		return;
	}
	const int64_t n = len * cn;
	A sum = 0;
	if constexpr (Grouped)
		for (; k + 4 <= n; k += 4)
			sum += ((term(k) + term(k + 1)) + term(k + 2)) + term(k + 3);
	for (; k < n; k++)
		sum += term(k);
	*acc += sum;
}

// The 8U vector runs over the leading whole vectors of an unmasked run, while the kernel switch is
// set; each returns how many values it took, the kernels' per-element loops finish the run.
int64_t infRun8u(const uchar *a, const uchar *b, int64_t n, int *largest);
int64_t l1Run8u(const uchar *a, int64_t n, int *sum);
int64_t l2Run8u(const uchar *a, const uchar *b, int64_t n, int *sum);

template <typename T, bool TwoSources>
void normInf(const uchar *a, const uchar *b, const uchar *mask, uchar *acc_, int64_t len, int cn)
{
	using A = typename NormAccumulators<T>::Inf;
	A *acc = (A *)acc_;
	const AbsTerms<T, TwoSources> terms{(const T *)a, (const T *)b};
	if constexpr (std::is_same_v<T, uchar>) {
		if (!mask && useSimdKernels) {
			int largest = 0;
			const int64_t n = len * cn;
			const int64_t done = infRun8u(a, b, n, &largest);
			for (int64_t k = done; k < n; k++)
				largest = std::max<int>(largest, terms(k));
			*acc = std::max(*acc, largest);
			return;
		}
	}
	infTerms<A>(terms, mask, acc, len, cn);
}

template <typename T, bool TwoSources>
void normL1(const uchar *a, const uchar *b, const uchar *mask, uchar *acc_, int64_t len, int cn)
{
	using A = typename NormAccumulators<T>::L1;
	A *acc = (A *)acc_;
	const AbsTerms<T, TwoSources> terms{(const T *)a, (const T *)b};
	if constexpr (std::is_same_v<T, uchar>) {
		if (!mask && TwoSources) {
			// The sum of one block stays below 2^31 (the block limit), so does the
			// run's.
			*acc += normL1Dist(a, b, (int)(len * cn));
			return;
		}
		if (!mask && useSimdKernels) {
			int sum = 0;
			const int64_t done = l1Run8u(a, len * cn, &sum);
			*acc += sum;
			sumTerms<A, true>(terms, nullptr, acc, len, cn, done);
			return;
		}
	}
	sumTerms<A, true>([&](int64_t k) { return (A)terms(k); }, mask, acc, len, cn);
}

template <typename T, bool TwoSources>
void normL2(const uchar *a, const uchar *b, const uchar *mask, uchar *acc_, int64_t len, int cn)
{
	using A = typename NormAccumulators<T>::L2;
	A *acc = (A *)acc_;
	const AbsTerms<T, TwoSources> terms{(const T *)a, (const T *)b};
	auto term = [&](int64_t k) { return squared<A>(terms(k)); };
	if constexpr (std::is_same_v<T, uchar>) {
		if (!mask && useSimdKernels) {
			int sum = 0;
			const int64_t done = l2Run8u(a, TwoSources ? b : nullptr, len * cn, &sum);
			*acc += sum;
			sumTerms<A, true>(term, nullptr, acc, len, cn, done);
			return;
		}
	}
	// The one-array 32F kernel adds its squares one at a time.
	constexpr bool grouped = TwoSources || !std::is_same_v<T, float>;
	sumTerms<A, grouped>(term, mask, acc, len, cn);
}

} // namespace vez::stat
