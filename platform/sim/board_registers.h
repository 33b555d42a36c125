// The SoC registers the media core reads, as presets in the simulated physical memory: the chip
// identity, the device identifier and the boot tick counter. Tests preset any board they need.
#pragma once

#include <cstdint>

namespace plat::sim {

inline constexpr uint32_t kChipIdReg = 0x1300002C;
inline constexpr uint32_t kChipVariantReg = 0x10000034;
inline constexpr uint32_t kChipSubtypeReg = 0x13540238;
// The identity's extra byte lives in the top byte of this word.
inline constexpr uint32_t kChipExtraWord = 0x13540230;
inline constexpr uint32_t kDeviceIdRegs[3] = {0x13540200, 0x13540204, 0x13540208};
inline constexpr uint32_t kBootTickCounter = 0x10002078;

struct ChipPreset {
	uint32_t id;      // bits 28-31 = 1, family in bits 12-27
	uint32_t variant; // lowest byte is the variant byte
	uint32_t subtype; // upper 16 bits are the sub-type
	uint8_t extra;
};

// A Z31 family chip with the VEZ2 unit, sub-type 0x4444 ("Z31-A").
inline constexpr ChipPreset kDefaultChip = {0x10031000, 0x00000001, 0x44440000, 0};
inline constexpr uint32_t kDefaultDeviceId[3] = {0x4B3A2910, 0x00C1D2E3, 0x5F6E7D8C};

void preset_chip(const ChipPreset &chip);
void preset_device_id(uint32_t word0, uint32_t word1, uint32_t word2);
void preset_boot_ticks(uint32_t ticks);

// The default board: the chip and identifier above, and the tick counter at the host's time since
// boot.
void preset_default_board();

// Presets the default board unless an identity is already there (a test's or another process's).
void preset_default_board_if_blank();

} // namespace plat::sim
