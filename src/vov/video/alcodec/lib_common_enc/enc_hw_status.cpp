/*
 * Decodes the status words of a command-list entry and accumulates them into a picture's status. A
 * picture total starts from the reset state; each entry is read in two steps, statistics first and
 * stream words second, because the first step assigns the almost-full flag and the second only
 * raises it. Statistics and stream counts are then merged by separate functions, and the totals
 * are finally copied into the command registers. All state lives in the caller's structures.
 */
#include "src/vov/video/alcodec/lib_common_enc/enc_hw_status.h"

#include <algorithm>
#include <cstring>

namespace {

// Byte offsets of the status area in a command-list entry.
constexpr size_t kPathWord = 0x008;
constexpr uint32_t kEnc1Path = 1u << 11;
constexpr size_t kStreamSize = 0x0CC;
constexpr size_t kEnc1Bytes = 0x104;
constexpr size_t kEnc1Word2 = 0x108;
constexpr size_t kEnc2Bytes = 0x1E4;
constexpr size_t kEnc2Word2 = 0x1E8;
constexpr uint32_t kBytesMask = 0x3FFFFFFF;
constexpr uint32_t kOverflowBit = 1u << 31;
constexpr uint32_t kAlmostFullBit = 1u << 30;

// Copying avoids any alignment or aliasing demand on the entry; the word is taken in the host's
// byte order.
uint32_t word(const uint8_t *pEntry, size_t uOffset)
{
	uint32_t uWord;
	std::memcpy(&uWord, pEntry + uOffset, sizeof(uWord));
	return uWord;
}

uint64_t high_first(const uint8_t *pEntry, size_t uOffset)
{
	return uint64_t(word(pEntry, uOffset)) << 32 | word(pEntry, uOffset + 4);
}

// The stream is full once its bytes, rounded up to 32, reach the last 32 bytes of the buffer.
bool reaches_end(uint32_t uBytes, uint32_t uStreamSize)
{
	// For a 4096-byte buffer the limit is 4064: 4033 bytes round up to 4064 and count as full,
	// 4032 do not. Signed 64-bit arithmetic keeps the limit of a buffer under 32 bytes at -32, so
	// such a buffer is full even with no bytes.
	int64_t iLimit = (int64_t(uStreamSize) / 32 - 1) * 32;
	int64_t iBytes = (int64_t(uBytes) + 31) / 32 * 32;
	return iBytes >= iLimit;
}

} // namespace

extern "C" {

void AL_EncHwStatus_Reset(TEncHwStatus *pStatus)
{
	*pStatus = TEncHwStatus{};
	// The largest 16-bit value lets the first merged slice set the minimum; a zero here would win
	// over every slice.
	pStatus->iMinQP = 0x7FFF;
}

void AL_EncHwStatus_FromCmdList(const uint8_t *pEntry, TEncHwStatus *pStatus)
{
	pStatus->uNumLcuIntra = word(pEntry, 0x10C);
	pStatus->uNumLcuInter = word(pEntry, 0x110);
	pStatus->uNumLcuSkip = word(pEntry, 0x114);
	pStatus->uNumCoeffs = word(pEntry, 0x11C);
	for (size_t i = 0; i < 3; i++)
		pStatus->uStat120[i] = word(pEntry, 0x120 + 4 * i);
	uint32_t uHalves = word(pEntry, 0x12C);
	pStatus->uStat12C = uint16_t(uHalves);
	pStatus->uStat12E = uint16_t(uHalves >> 16);
	pStatus->uStat130 = word(pEntry, 0x130);
	pStatus->uStat134 = word(pEntry, 0x134) & 0x0FFFFFFF;
	uint32_t uQp = word(pEntry, 0x138);
	// The QP bytes are widened without sign extension, so they read as 0 to 255.
	pStatus->iMinQP = int16_t(uQp & 0xFF);
	pStatus->iMaxQP = int16_t((uQp >> 8) & 0xFF);
	pStatus->uSumQP = uint16_t(uQp >> 16);
	for (size_t i = 0; i < 7; i++)
		pStatus->uStat13C[i] = word(pEntry, 0x13C + 4 * i);
	pStatus->uSse = high_first(pEntry, 0x158);
	pStatus->uSad = high_first(pEntry, 0x160);
	bool bEnc1 = word(pEntry, kPathWord) & kEnc1Path;
	pStatus->bStreamAlmostFull = !bEnc1 && reaches_end(word(pEntry, kEnc1Bytes) & kBytesMask,
	                                                   word(pEntry, kStreamSize));
}

void AL_EncHwStatus_StreamFromCmdList(const uint8_t *pEntry, TEncHwStatus *pStatus,
                                      uint32_t uStreamSize)
{
	bool bEnc1 = word(pEntry, kPathWord) & kEnc1Path;
	uint32_t uBytesWord = word(pEntry, bEnc1 ? kEnc1Bytes : kEnc2Bytes);
	// The top two bits are flags and must not reach the count: 0xC0001000 means 4096 bytes with
	// overflow and bit 30 set.
	pStatus->uNumBytes = uBytesWord & kBytesMask;
	pStatus->uStreamWord2 = word(pEntry, bEnc1 ? kEnc1Word2 : kEnc2Word2);
	pStatus->bStreamOverflow = (uBytesWord & kOverflowBit) != 0;
	pStatus->bStreamFull = reaches_end(pStatus->uNumBytes, uStreamSize);
	if (!bEnc1 && (uBytesWord & kAlmostFullBit))
		pStatus->bStreamAlmostFull = 1;
}

// Leaves the part count, byte count, overflow and full flags alone; those are summed by the stream
// merge. Merging a freshly reset status changes nothing. The 16-bit sums wrap modulo 65536.
void AL_EncHwStatus_Merge(TEncHwStatus *pPicStatus, const TEncHwStatus *pSliceStatus)
{
	TEncHwStatus &pic = *pPicStatus;
	const TEncHwStatus &slice = *pSliceStatus;
	pic.uNumLcuIntra += slice.uNumLcuIntra;
	pic.uNumLcuInter += slice.uNumLcuInter;
	pic.uNumLcuSkip += slice.uNumLcuSkip;
	pic.uNumCoeffs += slice.uNumCoeffs;
	for (size_t i = 0; i < 3; i++)
		pic.uStat120[i] += slice.uStat120[i];
	pic.uStat12C = uint16_t(pic.uStat12C + slice.uStat12C);
	pic.uStat12E = uint16_t(pic.uStat12E + slice.uStat12E);
	pic.uStat130 += slice.uStat130;
	pic.uStat134 += slice.uStat134;
	pic.uSumQP = uint16_t(pic.uSumQP + slice.uSumQP);
	for (size_t i = 0; i < 7; i++)
		pic.uStat13C[i] += slice.uStat13C[i];
	pic.uSse += slice.uSse;
	pic.uSad += slice.uSad;
	pic.uTotal += slice.uTotal;
	pic.iMinQP = std::min(pic.iMinQP, slice.iMinQP);
	pic.iMaxQP = std::max(pic.iMaxQP, slice.iMaxQP);
	pic.bStreamAlmostFull |= slice.bStreamAlmostFull;
}

void AL_EncHwStatus_MergeStream(TEncHwStatus *pPicStatus, const TEncHwStatus *pPartStatus)
{
	pPicStatus->uNumParts += pPartStatus->uNumParts;
	pPicStatus->uNumBytes += pPartStatus->uNumBytes;
	pPicStatus->uStreamWord2 += pPartStatus->uStreamWord2;
	pPicStatus->bStreamOverflow |= pPartStatus->bStreamOverflow;
	pPicStatus->bStreamFull |= pPartStatus->bStreamFull;
	pPicStatus->bStreamAlmostFull |= pPartStatus->bStreamAlmostFull;
}

void AL_EncHwStatus_ToCmdRegs(const TEncHwStatus *pStatus, uint32_t *pCmdRegs)
{
	pCmdRegs[12] = pStatus->uTotal;
	pCmdRegs[13] = pStatus->uNumBytes;
	// Only bit 1 is replaced, so the register block must already hold valid contents in word 14
	// and have at least 15 words.
	pCmdRegs[14] = (pCmdRegs[14] & ~2u) | (pStatus->bStreamFull ? 2u : 0u);
}
}
