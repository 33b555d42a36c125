#include "src/vov/video/alcodec/lib_bitstream/bit_stream_lite.h"

#include <bit>

#include "src/vov/video/alcodec/lib_rtos/rtos_assert.h"

namespace {

// Keeps size x 8 and every count that passes it by one field within a signed 32-bit count.
constexpr int64_t kMaxBufSize = int64_t(1) << 28;

// Writes the touched bytes one by one, so a field never spills a neighbour's bits and a field
// that runs out of room still stores what fits, as the count says.
void put_field(TBitStreamLite *pBS, int iNumBits, uint64_t uValue)
{
	int64_t iStart = pBS->iBitCount;
	int64_t iEnd = iStart + iNumBits;
	if (iEnd > pBS->iMaxBits)
		pBS->isOverflow = 1;
	pBS->iBitCount = int32_t(iEnd);
	int iUsed = int(iStart & 7);
	// The field left-aligned after the bits already in its first byte.
	uint64_t uAligned = uValue << (64 - iUsed - iNumBits);
	int64_t iByte = iStart >> 3;
	int64_t iLastByte = (iEnd - 1) >> 3;
	int64_t iRoom = pBS->iMaxBits >> 3;
	if (iLastByte >= iRoom)
		iLastByte = iRoom - 1;
	for (int iShift = 56; iByte <= iLastByte; iByte++, iShift -= 8) {
		uint8_t uBits = uint8_t(uAligned >> iShift);
		if (iUsed != 0) {
			pBS->pData[iByte] |= uBits;
			iUsed = 0;
		} else {
			pBS->pData[iByte] = uBits;
		}
	}
}

} // namespace

extern "C" {

void AL_BitStreamLite_Init(TBitStreamLite *pBS, uint8_t *pBuf, int32_t iBufSize)
{
	AL_Assert(iBufSize >= 0 && iBufSize < kMaxBufSize);
	pBS->pData = pBuf;
	pBS->iBitCount = 0;
	pBS->iMaxBits = iBufSize * 8;
	pBS->isOverflow = 0;
}

void AL_BitStreamLite_Deinit(TBitStreamLite *pBS)
{
	pBS->pData = nullptr;
	pBS->iBitCount = 0;
}

void AL_BitStreamLite_Reset(TBitStreamLite *pBS)
{
	pBS->iBitCount = 0;
}

uint8_t *AL_BitStreamLite_GetData(TBitStreamLite *pBS)
{
	return pBS->pData;
}

uint8_t *AL_BitStreamLite_GetCurData(TBitStreamLite *pBS)
{
	return pBS->pData + pBS->iBitCount / 8;
}

int AL_BitStreamLite_GetBitsCount(TBitStreamLite *pBS)
{
	return pBS->iBitCount;
}

void AL_BitStreamLite_PutBits(TBitStreamLite *pBS, uint8_t iNumBits, uint32_t uValue)
{
	AL_Assert(iNumBits <= 32);
	AL_Assert(iNumBits == 32 || (uint64_t(uValue) >> iNumBits) == 0);
	if (iNumBits == 0)
		return;
	put_field(pBS, iNumBits, uValue);
}

void AL_BitStreamLite_PutU(TBitStreamLite *pBS, uint8_t iNumBits, uint32_t uValue)
{
	AL_BitStreamLite_PutBits(pBS, iNumBits, uValue);
}

void AL_BitStreamLite_PutBit(TBitStreamLite *pBS, uint8_t iBit)
{
	AL_Assert((iBit == 0) || (iBit == 1));
	put_field(pBS, 1, iBit);
}

void AL_BitStreamLite_AlignWithBits(TBitStreamLite *pBS, uint8_t iBit)
{
	AL_Assert((iBit == 0) || (iBit == 1));
	int iNumBits = (8 - (pBS->iBitCount & 7)) & 7;
	if (iNumBits == 0)
		return;
	put_field(pBS, iNumBits, iBit ? (1u << iNumBits) - 1 : 0);
}

void AL_BitStreamLite_EndOfSEIPayload(TBitStreamLite *pBS)
{
	if ((pBS->iBitCount & 7) == 0)
		return;
	AL_BitStreamLite_PutBit(pBS, 1);
	AL_BitStreamLite_AlignWithBits(pBS, 0);
}

void AL_BitStreamLite_SkipBits(TBitStreamLite *pBS, int iNumBits)
{
	AL_Assert(iNumBits >= 0 && int64_t(pBS->iBitCount) + iNumBits <= INT32_MAX);
	pBS->iBitCount += iNumBits;
	if (pBS->iBitCount > pBS->iMaxBits)
		pBS->isOverflow = 1;
}

void AL_BitStreamLite_PutUE(TBitStreamLite *pBS, uint32_t uValue)
{
	AL_Assert(uValue != UINT32_MAX);
	uint64_t uCode = uint64_t(uValue) + 1;
	int iLeadingZeros = floorLog2(uCode);
	// Codes of 33 to 63 bits go as their zero prefix, then the value (at most 32 bits).
	if (2 * iLeadingZeros + 1 > 32) {
		put_field(pBS, iLeadingZeros, 0);
		put_field(pBS, iLeadingZeros + 1, uCode);
		return;
	}
	put_field(pBS, 2 * iLeadingZeros + 1, uCode);
}

void AL_BitStreamLite_PutSE(TBitStreamLite *pBS, int32_t iValue)
{
	AL_Assert(iValue != INT32_MIN);
	int64_t iWide = iValue;
	uint64_t uMapped = iWide > 0 ? uint64_t(2 * iWide - 1) : uint64_t(-2 * iWide);
	AL_BitStreamLite_PutUE(pBS, uint32_t(uMapped));
}

int floorLog2(uint64_t uValue)
{
	return int(std::bit_width(uValue)) - 1;
}
}
