// The arithmetic of the linear filters: sums in the buffer type (32-bit integers wrap around, as
// fixed-point sums may overflow on hostile kernels), and the casts that turn a sum into a
// destination element.
#pragma once

#include <cstdint>
#include <type_traits>

#include "common_vez/core/saturate.h"
#include "vez/types.hpp"

namespace vez {

// a + b, a - b and a * b in T; int works on the unsigned bits, so overflow wraps modulo 2^32
// instead of being undefined. Float and double round each operation on its own.
template <typename T>
struct Wrap {
	static T add(T a, T b) { return a + b; }
	static T sub(T a, T b) { return a - b; }
	static T mul(T a, T b) { return a * b; }
};

template <>
struct Wrap<int> {
	static int add(int a, int b) { return (int)((uint32_t)a + (uint32_t)b); }
	static int sub(int a, int b) { return (int)((uint32_t)a - (uint32_t)b); }
	static int mul(int a, int b) { return (int)((uint32_t)a * (uint32_t)b); }
};

// A double converted to the sum type T: int by the nearest integer (halves to even, saturating,
// NaN to 0), float to the nearest single, double unchanged.
template <typename T>
inline T sumFromDouble(double x)
{
	if constexpr (std::is_same_v<T, int>)
		return roundHalfEven(x);
	else
		return (T)x;
}

// A sum of type ST as a DT element: the nearest integer (halves to even, NaN to 0) saturated to
// an integer DT, or the value itself for a floating DT of the sum's type.
template <typename ST, typename DT>
struct Cast {
	using type1 = ST;
	using rtype = DT;
	DT operator()(ST x) const
	{
		if constexpr (std::is_floating_point_v<DT>) {
			static_assert(std::is_same_v<ST, DT>);
			return x;
		} else if constexpr (std::is_floating_point_v<ST>) {
			return saturate_cast<DT>(roundHalfEven((double)x));
		} else {
			return saturate_cast<DT>((int)x);
		}
	}
};

// A fixed-point sum with bits fraction bits as a DT element: rounded half up (a wrapping add of
// half a unit, then an arithmetic shift) and saturated. Bits outside 0..31 count modulo 32.
template <typename ST, typename DT>
struct FixedPtCastEx {
	using type1 = ST;
	using rtype = DT;
	FixedPtCastEx() : shift(0), roundValue(0) {}
	explicit FixedPtCastEx(int bits)
	        : shift(bits & 31), roundValue(bits > 0 ? 1u << ((bits - 1) & 31) : 0u)
	{}
	DT operator()(ST x) const
	{
		return saturate_cast<DT>((int)((uint32_t)x + roundValue) >> shift);
	}

	int shift;
	uint32_t roundValue;
};

} // namespace vez
