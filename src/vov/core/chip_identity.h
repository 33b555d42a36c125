// Identification of the chip model from its identity registers, read once and cached.
#pragma once

#include <atomic>
#include <cstdint>

namespace vov {

// Physical addresses of the identity registers, in reading order.
inline constexpr uint32_t kChipIdentityRegs[4] = {
        0x1300002C, // id: bits 28-31 = 1, family in bits 12-27
        0x10000034, // variant byte in the lowest byte
        0x13540238, // sub-type in the upper 16 bits
        0x13540230, // extra byte in the top byte (the byte at 0x13540233)
};

struct ChipRegisters {
	uint32_t id;
	uint32_t variant;
	uint32_t subtype;
	uint32_t extra_word;
};

// The chip code of a set of identity registers (0..20), or -1; logs an unknown family or variant.
int decide_chip_code(const ChipRegisters &regs);

// The identity registers of one process, each read until it has been read successfully once.
class ChipIdentity {
public:
	// The chip code, or -1 when a register cannot be read (tried again on the next call) or the
	// chip is not identified.
	int code();
	// Drops what was read, so that the next call reads the registers again (a test that presets
	// another board in the same process).
	void forget();

private:
	std::atomic<uint32_t> values_[4] = {};
	std::atomic<bool> known_[4] = {};
};

// The process-wide identity that get_cpu_id answers from.
ChipIdentity &process_chip_identity();

} // namespace vov
