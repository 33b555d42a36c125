// A 64-bit FNV-1a hash, to compare bytes that crossed a process boundary.
#pragma once

#include <cstddef>
#include <cstdint>

namespace zercam::test {

inline constexpr uint64_t kFnvStart = 14695981039346656037ull;

inline uint64_t fnv1a(uint64_t hash, const uint8_t *bytes, size_t count)
{
	for (size_t i = 0; i < count; i++)
		hash = (hash ^ bytes[i]) * 1099511628211ull;
	return hash;
}

} // namespace zercam::test
