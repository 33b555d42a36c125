// What an encoder core leaves in a command-list entry after a run, shared by the simulated encoder
// and the encoder library's scheduler so that neither reads the other's numbers from memory. An
// entry is one 512-byte block per slice; the core writes only its status words, never the command
// words 0-63 or 96-111 that software filled.
#pragma once

#include <cstdint>

namespace plat::zvpu {

inline constexpr uint32_t kEntryBytes = 512;
inline constexpr uint32_t kEntryWords = kEntryBytes / 4;
// Word 0 bit 31 marks the last slice of a list.
inline constexpr uint32_t kLastSliceBit = 1u << 31;

// Byte offsets of the status words in an entry.
inline constexpr uint32_t kStatusStreamSize = 0x104;
inline constexpr uint32_t kStatusStreamWord2 = 0x108;
inline constexpr uint32_t kStatusLcuIntra = 0x10C;
inline constexpr uint32_t kStatusLcuInter = 0x110;
inline constexpr uint32_t kStatusLcuSkip = 0x114;
inline constexpr uint32_t kStatusCoeffs = 0x11C;
// The slice's activity sum, which the block-level QP adjustment of later pictures follows.
inline constexpr uint32_t kStatusActivity = 0x130;
// SliceQp in bytes 0 and 1 (minimum and maximum) and in bits 16-31 (sum).
inline constexpr uint32_t kStatusQp = 0x138;
// 64-bit sums, high word first.
inline constexpr uint32_t kStatusSseHigh = 0x158;
inline constexpr uint32_t kStatusSadHigh = 0x160;
// The Enc2 path's mirror of 0x104 and 0x108.
inline constexpr uint32_t kStatusEnc2StreamSize = 0x1E4;
inline constexpr uint32_t kStatusEnc2StreamWord2 = 0x1E8;

// The status words the core owns: 64-95 and 112-127.
inline constexpr uint32_t kStatusFirstWord = 64;
inline constexpr uint32_t kStatusEndWord = 96;
inline constexpr uint32_t kStatusTailFirstWord = 112;

// Bits of the stream-size words: the slice ran out of room, and the stream is nearly full.
inline constexpr uint32_t kStreamOverflowBit = 1u << 31;
inline constexpr uint32_t kStreamAlmostFullBit = 1u << 30;
inline constexpr uint32_t kStreamBytesMask = kStreamAlmostFullBit - 1;

} // namespace plat::zvpu
