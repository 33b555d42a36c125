/*
 * Fills simulated physical memory with the register values that identify a board. Each preset
 * writes straight to fixed addresses, so a later preset replaces an earlier one.
 */
#include "platform/sim/board_registers.h"

#include <ctime>

#include "platform/sim/phys_memory.h"

namespace plat::sim {

namespace {

// The counter runs at 2929.6875 Hz: 46875 ticks every 16 seconds.
uint32_t ticks_since_boot()
{
	timespec now{};
	clock_gettime(CLOCK_BOOTTIME, &now);
	uint64_t ms = static_cast<uint64_t>(now.tv_sec) * 1000 +
	              static_cast<uint64_t>(now.tv_nsec) / 1000000;
	// Multiplying before dividing keeps the fraction: 1000 ms gives 2929 ticks. The cast wraps the
	// count at 32 bits.
	return static_cast<uint32_t>(ms * 46875 / 16000);
}

} // namespace

void preset_chip(const ChipPreset &chip)
{
	phys_write32(kChipIdReg, chip.id);
	phys_write32(kChipVariantReg, chip.variant);
	phys_write32(kChipSubtypeReg, chip.subtype);
	// Offset 3 is the top byte of a little-endian word; the other three bytes stay untouched.
	phys_write(kChipExtraWord + 3, &chip.extra, sizeof chip.extra);
}

void preset_device_id(uint32_t word0, uint32_t word1, uint32_t word2)
{
	phys_write32(kDeviceIdRegs[0], word0);
	phys_write32(kDeviceIdRegs[1], word1);
	phys_write32(kDeviceIdRegs[2], word2);
}

void preset_boot_ticks(uint32_t ticks)
{
	phys_write32(kBootTickCounter, ticks);
}

void preset_default_board()
{
	preset_chip(kDefaultChip);
	preset_device_id(kDefaultDeviceId[0], kDefaultDeviceId[1], kDefaultDeviceId[2]);
	preset_boot_ticks(ticks_since_boot());
}

void preset_default_board_if_blank()
{
	// A zero chip id counts as blank, whatever the other registers hold.
	if (phys_read32(kChipIdReg) == 0)
		preset_default_board();
}

} // namespace plat::sim
