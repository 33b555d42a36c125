#include "src/vov/video/alcodec/lib_encode/nal_writer.h"

#include <algorithm>
#include <cstring>

#include "src/vov/video/alcodec/lib_common/param_words.h"
#include "src/vov/video/alcodec/lib_rtos/rtos_assert.h"

namespace {

using alcodec::param_words::kCodecAvc;
using alcodec::param_words::kCodecHevc;
constexpr uint8_t kEmulationPrevention = 0x03;
constexpr uint8_t kFillerByte = 0xFF;
constexpr uint8_t kStopByte = 0x80;
constexpr int kLongStartCode = 4;

bool has_long_start_code(int iCodec, uint32_t uNalType)
{
	if (iCodec == kCodecAvc)
		return uNalType >= 6 && uNalType <= 15;
	if (iCodec == kCodecHevc)
		return uNalType >= 32 && uNalType <= 40;
	return false;
}

int free_bytes(const TBitStreamLite *pBS)
{
	return std::max((pBS->iMaxBits - pBS->iBitCount) / 8, 0);
}

// Stores SIZE bytes at the writer's byte position, as far as they fit; the writer counts them
// all and flags what did not fit.
void put_bytes(TBitStreamLite *pBS, const uint8_t *pData, int iSize)
{
	int iStored = std::min(iSize, free_bytes(pBS));
	if (iStored > 0)
		std::memcpy(pBS->pData + pBS->iBitCount / 8, pData, size_t(iStored));
	if (iStored < iSize)
		pBS->isOverflow = 1;
	pBS->iBitCount += 8 * iSize;
}

void put_byte(TBitStreamLite *pBS, uint8_t uByte)
{
	put_bytes(pBS, &uByte, 1);
}

const uint8_t *zero_run_end(const uint8_t *pData, const uint8_t *pEnd)
{
	uint64_t uWord;
	while (pEnd - pData >= 8 && (std::memcpy(&uWord, pData, 8), uWord == 0))
		pData += 8;
	while (pData < pEnd && *pData == 0)
		pData++;
	return pData;
}

// 03 00 00 repeated: what a run of zeros becomes once two zeros are behind it.
struct GuardedZeros {
	GuardedZeros()
	{
		for (size_t i = 0; i < sizeof bytes; i += 3)
			bytes[i] = kEmulationPrevention;
	}
	uint8_t bytes[3 * 512] = {};
};

// N zero bytes after IZEROS zeros: the first ones up to two zeros as they are, then a guard
// before every second zero.
void put_zero_run(TBitStreamLite *pBS, size_t uCount, int &iZeros)
{
	static const GuardedZeros kGuarded;
	size_t uLead = std::min(uCount, size_t(std::max(2 - iZeros, 0)));
	for (size_t i = 0; i < uLead; i++)
		put_byte(pBS, 0);
	size_t uRest = uCount - uLead;
	if (uRest == 0) {
		iZeros += int(uLead);
		return;
	}
	// Whole patterns per piece, so each piece starts on a guard.
	for (size_t uOut = uRest + (uRest + 1) / 2; uOut > 0;) {
		size_t uPiece = std::min(uOut, sizeof kGuarded.bytes);
		put_bytes(pBS, kGuarded.bytes, int(uPiece));
		uOut -= uPiece;
	}
	iZeros = uRest % 2 ? 1 : 2;
}

} // namespace

extern "C" {

void WriteStartCode(TBitStreamLite *pBS, int iCodec, uint32_t uNalType)
{
	static constexpr uint8_t kStartCode[] = {0, 0, 0, 1};
	if (has_long_start_code(iCodec, uNalType))
		put_bytes(pBS, kStartCode, 4);
	else
		put_bytes(pBS, kStartCode + 1, 3);
}

void PutNalByte(TBitStreamLite *pBS, uint8_t uByte)
{
	AL_Assert(pBS->iBitCount % 8 == 0);
	put_byte(pBS, uByte);
}

void AL_WriteEscapedBytes(TBitStreamLite *pBS, const uint8_t *pData, int iSize, int *pZeroCount)
{
	AL_Assert(pBS->iBitCount % 8 == 0 && iSize >= 0);
	int iZeros = *pZeroCount;
	const uint8_t *pEnd = pData + iSize;
	while (pData < pEnd) {
		if (*pData == 0) {
			const uint8_t *pRunEnd = zero_run_end(pData, pEnd);
			put_zero_run(pBS, size_t(pRunEnd - pData), iZeros);
			pData = pRunEnd;
			continue;
		}
		if (iZeros >= 2 && *pData <= kEmulationPrevention)
			put_byte(pBS, kEmulationPrevention);
		// Bytes other than zero copy as one run up to the next zero.
		auto *pZero =
		        static_cast<const uint8_t *>(std::memchr(pData, 0, size_t(pEnd - pData)));
		const uint8_t *pRunEnd = pZero ? pZero : pEnd;
		put_bytes(pBS, pData, int(pRunEnd - pData));
		pData = pRunEnd;
		iZeros = 0;
	}
	*pZeroCount = iZeros;
}

void WriteNal(TBitStreamLite *pBS, int iCodec, uint32_t uNalType, const TNalHeader *pHeader,
              const uint8_t *pRbsp, int iBitCount)
{
	WriteStartCode(pBS, iCodec, uNalType);
	put_bytes(pBS, pHeader->bytes, pHeader->size);
	// The header's last byte is never zero (nal_unit_type, nuh_temporal_id_plus1).
	int iZeros = 0;
	AL_WriteEscapedBytes(pBS, pRbsp, (iBitCount + 7) / 8, &iZeros);
}

int WriteFillerData(TBitStreamLite *pBS, int iCodec, uint32_t uNalType, const TNalHeader *pHeader,
                    int iTotalSize, bool bPayloadUnwritten)
{
	AL_Assert(pBS->iBitCount % 8 == 0);
	int iOverhead = kLongStartCode + pHeader->size + 1;
	if (free_bytes(pBS) < iOverhead)
		return 0;
	int iStart = pBS->iBitCount / 8;
	WriteStartCode(pBS, iCodec, uNalType);
	put_bytes(pBS, pHeader->bytes, pHeader->size);
	int iUsed = pBS->iBitCount / 8 - iStart;
	int iPayload = std::min(free_bytes(pBS), iTotalSize - iUsed) - 1;
	if (iPayload > 0) {
		uint8_t *pPayload = pBS->pData + pBS->iBitCount / 8;
		if (bPayloadUnwritten)
			pPayload[0] = kFillerByte;
		else
			std::memset(pPayload, kFillerByte, size_t(iPayload));
		pBS->iBitCount += 8 * iPayload;
	}
	put_byte(pBS, kStopByte);
	return pBS->iBitCount / 8 - iStart;
}
}
