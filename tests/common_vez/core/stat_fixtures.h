// Test fixtures of the statistics tests: random matrices of any depth, regions inside larger
// parents, and plain reads of their channel values.
#pragma once

#include <cstdint>
#include <random>

#include "tests/common_vez/core/depth_dispatch.h"
#include "vez/core.hpp"

namespace stat_fixtures {

// A random value of T: the whole range of integer types, [-1000, 1000) for floats.
template <typename T>
T randomValue(std::mt19937 &rng)
{
	if constexpr (std::is_floating_point_v<T>)
		return (T)std::uniform_real_distribution<double>(-1000, 1000)(rng);
	else
		return (T)std::uniform_int_distribution<int64_t>(
		        std::numeric_limits<T>::min(), std::numeric_limits<T>::max())(rng);
}

inline void fillRandom(vez::Mat &m, std::mt19937 &rng)
{
	withDepth(m.depth(), [&](auto zero) {
		using T = decltype(zero);
		for (int y = 0; y < m.rows; y++) {
			T *row = (T *)m.ptr(y);
			for (int x = 0; x < m.cols * m.channels(); x++)
				row[x] = randomValue<T>(rng);
		}
	});
}

// A rows x cols region at (x, y) = (3, 1) of a random parent two pixels wider and taller, so
// the region is not continuous and starts off any vector boundary.
inline vez::Mat randomRegion(int rows, int cols, int type, std::mt19937 &rng)
{
	vez::Mat parent(rows + 2, cols + 5, type);
	fillRandom(parent, rng);
	return vez::Mat(parent, vez::Rect(3, 1, cols, rows));
}

// A 0/1 mask with about a third of its bytes set.
inline vez::Mat randomMask(int rows, int cols, std::mt19937 &rng)
{
	vez::Mat mask(rows, cols, VEZ_8UC1);
	for (int y = 0; y < rows; y++)
		for (int x = 0; x < cols; x++)
			mask.ptr(y)[x] = std::uniform_int_distribution<int>(0, 2)(rng) == 0;
	return mask;
}

// Channel value k of row y as the element type's own value, widened to V.
template <typename V>
V valueAt(const vez::Mat &m, int y, int k)
{
	V v{};
	withDepth(m.depth(), [&](auto zero) { v = (V)((const decltype(zero) *)m.ptr(y))[k]; });
	return v;
}

} // namespace stat_fixtures
