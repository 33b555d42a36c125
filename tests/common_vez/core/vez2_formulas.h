// The 16-bit operations of the vector layer with the formula each must equal, shared by the sampled
// check (every build) and the exhaustive one (native host builds).
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <type_traits>

#include "common_vez/core/vez2.h"

namespace vez2_formulas {

namespace v2 = vez::v2;

// Loads and splats of the 16-bit lane type that holds T.
template <typename T>
struct Lanes16 {
	using V = std::conditional_t<std::is_signed_v<T>, v2::V8i16, v2::V8u16>;
	static V load(const T *p)
	{
		if constexpr (std::is_signed_v<T>)
			return v2::load_i16(p);
		else
			return v2::load_u16(p);
	}
	static V splat(T x)
	{
		if constexpr (std::is_signed_v<T>)
			return v2::splat_i16(x);
		else
			return v2::splat_u16(x);
	}
};

// Calls visit(name, operation, formula) for each 16-bit operation on lanes of type T. The
// operations are lambdas, so a caller's loop inlines them.
template <typename T, typename Visit>
void for_each_16bit_operation(Visit visit)
{
	static constexpr int lo = std::is_signed_v<T> ? -32768 : 0;
	static constexpr int hi = std::is_signed_v<T> ? 32767 : 65535;
	visit(
	        "adds", [](auto a, auto b) { return v2::adds(a, b); },
	        [](int a, int b) { return std::clamp(a + b, lo, hi); });
	visit(
	        "subs", [](auto a, auto b) { return v2::subs(a, b); },
	        [](int a, int b) { return std::clamp(a - b, lo, hi); });
	visit(
	        "min", [](auto a, auto b) { return v2::min(a, b); },
	        [](int a, int b) { return std::min(a, b); });
	visit(
	        "max", [](auto a, auto b) { return v2::max(a, b); },
	        [](int a, int b) { return std::max(a, b); });
	if constexpr (!std::is_signed_v<T>) {
		visit(
		        "absdiff", [](auto a, auto b) { return v2::absdiff(a, b); },
		        [](int a, int b) { return std::abs(a - b); });
		visit(
		        "mul_hi", [](auto a, auto b) { return v2::mul_hi(a, b); },
		        [](int a, int b) { return (int)(((uint32_t)a * (uint32_t)b) >> 16); });
	}
}

} // namespace vez2_formulas
