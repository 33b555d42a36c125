// The shapes of the level tables: a value per level, with the value of every number that is not
// in the table, and the {limit, level} choosers.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>

#include "src/vov/video/alcodec/lib_common/levels_limit.h"

namespace alcodec {

struct LevelValue {
	int level;
	uint32_t value;
};

inline uint32_t level_value(std::initializer_list<LevelValue> table, int level, uint32_t other)
{
	for (const LevelValue &entry : table)
		if (entry.level == level)
			return entry.value;
	return other;
}

template <size_t N>
uint8_t choose(uint64_t value, const AL_TLevelLimit (&table)[N])
{
	return GetRequiredLevel(value, table, int(N));
}

} // namespace alcodec
