// What a pattern core writes in front of each slice (and inside each JPEG picture), little-endian
// words: which job and slice wrote it, from which list, and the CRC-32 of the source it read. A
// test reads it back to tell whose bytes lie where.
#pragma once

#include <cstdint>

namespace plat::sim {

inline constexpr uint32_t kPatternTagMagic = 0x5450565a; // "ZVPT"

struct PatternTag {
	uint32_t magic;
	uint32_t job;
	uint32_t slice;
	// The command list; for the JPEG core the stream address.
	uint32_t list;
	uint32_t source_crc;
};
static_assert(sizeof(PatternTag) == 20);

} // namespace plat::sim
