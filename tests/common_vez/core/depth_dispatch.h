// Test helpers over element depths: a call with a value of each depth's C++ type, and element
// comparison that tells -0.0 from 0.0 and takes any NaN for any NaN.
#pragma once

#include <cmath>
#include <cstring>
#include <type_traits>

#include "vez/types.hpp"

template <typename F>
void withDepth(int depth, F f)
{
	switch (depth) {
	case VEZ_8U:
		return f(vez::uchar{});
	case VEZ_8S:
		return f(vez::schar{});
	case VEZ_16U:
		return f(vez::ushort{});
	case VEZ_16S:
		return f(short{});
	case VEZ_32S:
		return f(int{});
	case VEZ_32F:
		return f(float{});
	default:
		return f(double{});
	}
}

template <typename T>
bool sameElement(T a, T b)
{
	if constexpr (std::is_floating_point_v<T>) {
		if (std::isnan(a) || std::isnan(b))
			return std::isnan(a) && std::isnan(b);
		return std::memcmp(&a, &b, sizeof(T)) == 0;
	} else {
		return a == b;
	}
}
