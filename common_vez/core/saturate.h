// Rounding and saturation of computed values to element types.
#pragma once

#include <climits>
#include <cmath>
#include <limits>

#include "common_vez/core/ieee_float.h"

namespace vez {

// The guard of every float-to-int conversion of the library: NaN gives 0 and values beyond the int
// range give INT_MAX or INT_MIN, so no conversion is ever undefined; convert takes the rest.
template <typename F>
inline int guardedToInt(double value, F convert)
{
	if (std::isnan(value))
		return 0;
	if (value >= (double)INT_MAX)
		return INT_MAX;
	if (value <= (double)INT_MIN)
		return INT_MIN;
	return convert(value);
}

// Nearest integer, halves to the even neighbour: an exact half with an even integer part gives that
// integer part, any other value is moved by 0.5 towards its sign and truncated. Values beyond the
// int range give INT_MAX or INT_MIN and NaN gives 0, so no conversion is ever undefined.
inline int roundHalfEven(double value)
{
	return guardedToInt(value, [](double v) {
		double int_part;
		const double frac = std::modf(v, &int_part);
		if ((frac == 0.5 || frac == -0.5) && std::fmod(int_part, 2.0) == 0.0)
			return (int)int_part;
		return (int)(v + (v >= 0 ? 0.5 : -0.5));
	});
}

// roundHalfEven's result for every double, without its library calls, for per-pixel loops: inside
// the int range the fraction is value - trunc(value) (exact, as modf's) and an integer part below
// 2^31 is even by its low bit.
inline int roundHalfEvenInline(double value)
{
	if (!(value > (double)INT_MIN && value < (double)INT_MAX))
		return roundHalfEven(value);
	const double whole = std::trunc(value);
	const double frac = value - whole;
	if ((frac == 0.5 || frac == -0.5) && ((long long)whole & 1) == 0)
		return (int)whole;
	return (int)(value + (value >= 0 ? 0.5 : -0.5));
}

// The integer part (truncation towards zero), under the same guard.
inline int truncateToInt(double value)
{
	return guardedToInt(value, [](double v) { return (int)v; });
}

// An int clamped to the range of an integer element type.
template <typename T>
inline T saturate_cast(int value)
{
	if (value < (int)std::numeric_limits<T>::min())
		return std::numeric_limits<T>::min();
	if (value > (int)std::numeric_limits<T>::max())
		return std::numeric_limits<T>::max();
	return (T)value;
}

template <>
inline int saturate_cast<int>(int value)
{
	return value;
}

} // namespace vez
