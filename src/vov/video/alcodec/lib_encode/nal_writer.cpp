#include "src/vov/video/alcodec/lib_encode/nal_writer.h"

#include <algorithm>
#include <cstring>

#include "src/vov/video/alcodec/lib_rtos/rtos_assert.h"

namespace {

constexpr int kCodecAvc = 0;
constexpr int kCodecHevc = 1;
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
		// Bytes other than zero copy as a run until the next zero; only the byte after two
		// zeros needs a look.
		if (iZeros >= 2 && *pData <= kEmulationPrevention) {
			put_byte(pBS, kEmulationPrevention);
			iZeros = 0;
		}
		if (*pData == 0) {
			put_byte(pBS, 0);
			iZeros++;
			pData++;
			continue;
		}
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
