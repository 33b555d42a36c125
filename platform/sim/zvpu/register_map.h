// The simulated encoder's register space: global registers, then one 512-byte block per core.
#pragma once

#include <cstdint>

namespace plat::sim::zvpu {

inline constexpr uint32_t kRegInUse = 0x8004;
inline constexpr uint32_t kRegGlobalSetup = 0x8010;
inline constexpr uint32_t kRegInterruptMask = 0x8014;
inline constexpr uint32_t kRegInterruptClear = 0x8018;
inline constexpr uint32_t kRegTimerControl = 0x8028;
inline constexpr uint32_t kRegTimer = 0x8030;
inline constexpr uint32_t kRegAxiSetup = 0x8054;

inline constexpr uint32_t kCoreBlockBase = 0x8200;
inline constexpr uint32_t kCoreBlockBytes = 0x200;

// Offsets inside a core's block.
inline constexpr uint32_t kCoreJpegWordsEnd = 0x02C;
inline constexpr uint32_t kCoreClearWord = 0x00C;
inline constexpr uint32_t kCoreJpegStatus = 0x030;
inline constexpr uint32_t kCoreJpegBytes = 0x034;
inline constexpr uint32_t kCoreJpegFull = 0x038;
inline constexpr uint32_t kCoreListAddress = 0x1E0;
inline constexpr uint32_t kCoreStart = 0x1E4;
inline constexpr uint32_t kCoreReset = 0x1F0;
inline constexpr uint32_t kCoreClock = 0x1F4;
inline constexpr uint32_t kCoreRunning = 0x1F8;

// Start values and the running bits they set.
inline constexpr uint32_t kStartJpeg = 1;
inline constexpr uint32_t kStartEnc1 = 2;
inline constexpr uint32_t kStartEnc2 = 8;
inline constexpr uint32_t kRunningEnc1 = 1u << 1;
inline constexpr uint32_t kRunningEnc2 = 1u << 4;
// Bit 1 of the JPEG core's full register.
inline constexpr uint32_t kJpegFullBit = 1u << 1;

// 24 latches, of which the cores use 4c and 4c+2.
inline constexpr int kLatchCount = 24;
inline constexpr uint32_t kLatchMask = (1u << kLatchCount) - 1;

constexpr uint32_t core_base(int core)
{
	return kCoreBlockBase + kCoreBlockBytes * static_cast<uint32_t>(core);
}

} // namespace plat::sim::zvpu
