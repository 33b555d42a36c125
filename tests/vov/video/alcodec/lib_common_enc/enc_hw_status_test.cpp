// The status of a hardware run, read from synthetic command-list entries and merged.
#include <gtest/gtest.h>

#include <array>
#include <cstring>

#include "src/vov/video/alcodec/lib_common_enc/enc_hw_status.h"

namespace {

// A command-list entry whose status area the test writes word by word.
class Entry {
public:
	Entry() { bytes_.fill(0); }
	// Returns the entry so that calls can be chained. The offset is not checked: a word has to
	// start at 508 or below to stay within the 512 bytes.
	Entry &set(size_t offset, uint32_t value)
	{
		std::memcpy(&bytes_[offset], &value, sizeof value);
		return *this;
	}
	const uint8_t *data() const { return bytes_.data(); }

private:
	std::array<uint8_t, 512> bytes_;
};

// Bit 11 of the word at 0x008 selects which pair of stream words is read: 0x104 and 0x108 when
// set, 0x1E4 and 0x1E8 when clear.
constexpr uint32_t kEnc1 = 1u << 11;

TEncHwStatus reset()
{
	TEncHwStatus status;
	// Filling with 0xA5 first makes a field that the reset misses show up as garbage.
	std::memset(&status, 0xA5, sizeof status);
	AL_EncHwStatus_Reset(&status);
	return status;
}

TEST(EncHwStatus, ResetLeavesOnlyTheMinimumQp)
{
	TEncHwStatus status = reset();
	// The minimum starts high so that the first merged QP replaces it; 0 would win over real
	// values.
	EXPECT_EQ(status.iMinQP, 0x7FFF);
	EXPECT_EQ(status.iMaxQP, 0);
	EXPECT_EQ(status.uSse, 0u);
	EXPECT_EQ(status.uTotal, 0u);
	EXPECT_EQ(status.bStreamAlmostFull, 0);
}

TEST(EncHwStatus, StatisticsOfAnEntry)
{
	Entry entry;
	entry.set(0x10C, 11).set(0x110, 12).set(0x114, 13).set(0x118, 0xDEAD).set(0x11C, 14);
	// 0x12C holds two 16-bit values, 0x18 in the low half and 0x19 in the high half.
	entry.set(0x120, 15).set(0x124, 16).set(0x128, 17).set(0x12C, 0x00190018);
	// The top bits at 0x134 are dropped, so 0xF0000015 reads as 0x15.
	entry.set(0x130, 20).set(0x134, 0xF0000015);
	entry.set(0x138, 0xABCD3305); // QP 5 to 51, sum 0xABCD
	for (size_t i = 0; i < 7; i++)
		entry.set(0x13C + 4 * i, uint32_t(30 + i));
	entry.set(0x158, 0x00000001).set(0x15C, 0x80000000); // high word first
	entry.set(0x160, 0xFFFFFFFF).set(0x164, 0xFFFFFFFF);
	TEncHwStatus status = reset();
	AL_EncHwStatus_FromCmdList(entry.data(), &status);
	EXPECT_EQ(status.uNumLcuIntra, 11u);
	EXPECT_EQ(status.uNumLcuInter, 12u);
	EXPECT_EQ(status.uNumLcuSkip, 13u);
	EXPECT_EQ(status.uNumCoeffs, 14u);
	EXPECT_EQ(status.uStat120[2], 17u);
	EXPECT_EQ(status.uStat12C, 0x18);
	EXPECT_EQ(status.uStat12E, 0x19);
	EXPECT_EQ(status.uStat134, 0x15u);
	EXPECT_EQ(status.iMinQP, 5);
	EXPECT_EQ(status.iMaxQP, 51);
	EXPECT_EQ(status.uSumQP, 0xABCD);
	EXPECT_EQ(status.uStat13C[6], 36u);
	EXPECT_EQ(status.uSse, 0x180000000ull);
	EXPECT_EQ(status.uSad, 0xFFFFFFFFFFFFFFFFull);
}

// One raw stream word, with the byte count and flags it has to yield. Bit 31 is overflow on both
// paths; bit 30 means almost full only on the Enc2 path, and on Enc1 it is masked off without
// effect.
struct StreamCase {
	const char *what;
	bool enc1;
	uint32_t bytes_word;
	uint32_t buffer;
	uint32_t bytes;
	bool overflow, full, almost_full;
};

// The limit is 4096 - 32 = 4064: 4032 is already a multiple of 32 and stays below, while 4033
// rounds up to 4064 and counts as full. For the 16-byte buffer 16 - 32 must not wrap to a huge
// unsigned limit, so even 0 bytes are full.
TEST(EncHwStatus, StreamWordsOfEachPathAtAndBelowTheirLimits)
{
	// A 4096-byte buffer is full once the bytes rounded up to 32 reach 4064.
	// clang-format off
	const StreamCase cases[] = {
	        {"Enc1 below",          true,  4032,                     4096, 4032,       false, false, false},
	        {"Enc1 at",             true,  4033,                     4096, 4033,       false, true,  false},
	        {"Enc1 overflow",       true,  0x80000000u | 100,        4096, 100,        true,  false, false},
	        {"Enc1 ignores bit 30", true,  0x40000000u | 100,        4096, 100,        false, false, false},
	        {"Enc2 below",          false, 4032,                     4096, 4032,       false, false, false},
	        {"Enc2 at",             false, 4064,                     4096, 4064,       false, true,  false},
	        {"Enc2 bit 30",         false, 0x40000000u | 64,         4096, 64,         false, false, true},
	        {"Enc2 overflow",       false, 0xC0000000u | 0x3FFFFFFF, 4096, 0x3FFFFFFF, true,  true,  true},
	        {"tiny buffer",         false, 0,                        16,   0,          false, true,  false},
	};
	// clang-format on
	for (const StreamCase &c : cases) {
		Entry entry;
		entry.set(0x008, c.enc1 ? kEnc1 : 0);
		entry.set(c.enc1 ? 0x104 : 0x1E4, c.bytes_word).set(c.enc1 ? 0x108 : 0x1E8, 77);
		// The other path's words must not be read.
		entry.set(c.enc1 ? 0x1E4 : 0x104, 0xC0000123).set(c.enc1 ? 0x1E8 : 0x108, 99);
		TEncHwStatus status = reset();
		AL_EncHwStatus_StreamFromCmdList(entry.data(), &status, c.buffer);
		EXPECT_EQ(status.uNumBytes, c.bytes) << c.what;
		EXPECT_EQ(status.uStreamWord2, 77u) << c.what;
		EXPECT_EQ(status.bStreamOverflow, c.overflow) << c.what;
		EXPECT_EQ(status.bStreamFull, c.full) << c.what;
		EXPECT_EQ(status.bStreamAlmostFull, c.almost_full) << c.what;
	}
}

// Here the flag is derived from the byte count at 0x104 and the buffer size at 0x0CC, with 4033
// again the first count to reach the limit of 4096, and it is raised only while bit 11 of 0x008 is
// clear. A buffer of size 0 counts as near its end from the start.
TEST(EncHwStatus, TheStatisticsFlagTheEnc1StreamNearItsEnd)
{
	struct Case {
		bool enc1;
		uint32_t bytes, buffer;
		bool flag;
	} cases[] = {
	        {false, 4032, 4096, false},
	        {false, 4033, 4096, true},
	        {true, 4033, 4096, false},
	        {false, 0, 0, true},
	};
	for (const Case &c : cases) {
		Entry entry;
		entry.set(0x008, c.enc1 ? kEnc1 : 0).set(0x104, c.bytes).set(0x0CC, c.buffer);
		TEncHwStatus status = reset();
		AL_EncHwStatus_FromCmdList(entry.data(), &status);
		EXPECT_EQ(status.bStreamAlmostFull, c.flag) << c.bytes << " of " << c.buffer;
	}
}

TEST(EncHwStatus, MergingAddsCarriesAndKeepsTheQpRange)
{
	TEncHwStatus picture = reset();
	TEncHwStatus slice = reset();
	slice.uNumLcuIntra = 3;
	slice.uSse = 0xFFFFFFFF;
	slice.uSad = 1;
	slice.iMinQP = 20;
	slice.iMaxQP = 30;
	slice.uTotal = 10;
	AL_EncHwStatus_Merge(&picture, &slice);
	slice.uSse = 1;
	slice.iMinQP = 0;
	slice.iMaxQP = 51;
	slice.bStreamAlmostFull = 1;
	AL_EncHwStatus_Merge(&picture, &slice);
	EXPECT_EQ(picture.uNumLcuIntra, 6u);
	EXPECT_EQ(picture.uSse, 0x100000000ull); // carried into the high word
	EXPECT_EQ(picture.uSad, 2u);
	EXPECT_EQ(picture.iMinQP, 0);
	EXPECT_EQ(picture.iMaxQP, 51);
	EXPECT_EQ(picture.uTotal, 20u);
	EXPECT_EQ(picture.bStreamAlmostFull, 1);

	// Counts add up over both calls, while the flags are joined: overflow stays 1 after the second
	// merge, and full stays 0 because neither part had it.
	TEncHwStatus part = reset();
	part.uNumParts = 2;
	part.uNumBytes = 1000;
	part.uStreamWord2 = 5;
	part.bStreamOverflow = 1;
	AL_EncHwStatus_MergeStream(&picture, &part);
	AL_EncHwStatus_MergeStream(&picture, &part);
	EXPECT_EQ(picture.uNumParts, 4u);
	EXPECT_EQ(picture.uNumBytes, 2000u);
	EXPECT_EQ(picture.uStreamWord2, 10u);
	EXPECT_EQ(picture.bStreamOverflow, 1);
	EXPECT_EQ(picture.bStreamFull, 0);
}

TEST(EncHwStatus, ToCmdRegsChangesOnlyWords12To14)
{
	for (bool full : {false, true}) {
		// Each word gets its own value so that a stray or shifted write is noticed.
		uint32_t regs[16];
		for (uint32_t i = 0; i < 16; i++)
			regs[i] = 0xF0F0F0F0u + i;
		TEncHwStatus status = reset();
		status.uTotal = 1234;
		status.uNumBytes = 5678;
		status.bStreamFull = full;
		AL_EncHwStatus_ToCmdRegs(&status, regs);
		for (uint32_t i = 0; i < 16; i++)
			if (i < 12 || i > 14) {
				EXPECT_EQ(regs[i], 0xF0F0F0F0u + i);
			}
		EXPECT_EQ(regs[12], 1234u);
		EXPECT_EQ(regs[13], 5678u);
		// Word 14 starts as 0xF0F0F0FE with bit 1 set, so a stream that is not full has to clear
		// it, giving 0xF0F0F0FC, and the other bits stay as they were.
		EXPECT_EQ(regs[14], ((0xF0F0F0F0u + 14) & ~2u) | (full ? 2u : 0u));
	}
}

} // namespace
