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

inline constexpr uint32_t kPatternHandoverMagic = 0x3145565a; // "ZVE1"
inline constexpr uint32_t kHandoverSlotBytes = 32;

// What a pattern core's first step of a two-step slice leaves in its slot of the hand-over area
// for the second step, which writes the slice once every core's slot is there.
struct PatternHandover {
	uint32_t magic;
	uint32_t job;
	uint32_t slice;
	uint32_t core;
	uint32_t source_crc;
};
static_assert(sizeof(PatternHandover) <= kHandoverSlotBytes);

} // namespace plat::sim
