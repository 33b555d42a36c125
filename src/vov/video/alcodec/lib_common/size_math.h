// Integer helpers of the size computations: every size is computed in 64 bits, and a size that
// leaves the library as 32 bits saturates instead of wrapping.
#pragma once

#include <algorithm>
#include <cstdint>
#include <limits>

namespace alcodec {

constexpr uint64_t ceil_div(uint64_t a, uint64_t b)
{
	return (a + b - 1) / b;
}

constexpr uint64_t align_up(uint64_t value, uint64_t alignment)
{
	return ceil_div(value, alignment) * alignment;
}

constexpr uint32_t saturate32(uint64_t value)
{
	return uint32_t(std::min<uint64_t>(value, std::numeric_limits<uint32_t>::max()));
}

// A side given as a signed int: negative sides count as 0.
constexpr uint64_t side(int value)
{
	return value > 0 ? uint64_t(value) : 0;
}

} // namespace alcodec
