/*
 * Writes bit by bit the parts of an RBSP that do not depend on the codec: the delimiter, the
 * trailing bits and SEI messages. A message goes through AL_RbspEncoding_BeginSEI, the payload
 * fields and AL_RbspEncoding_EndSEI, in that order; the caller carries the bookmark from the first
 * to the last, since the stream is the only state shared.
 */
#include "src/vov/video/alcodec/lib_bitstream/rbsp_encoding.h"

#include <iterator>

#include "src/vov/video/alcodec/lib_rtos/rtos_assert.h"

namespace {

constexpr uint8_t kUserDataUnregistered = 5;
constexpr uint8_t kMasteringDisplayColourVolume = 137;
// One size byte holds 0 to 254: 255 would announce a further size byte.
constexpr int kMaxFramedPayload = 254;

} // namespace

extern "C" {

void AL_RbspEncoding_WriteAUD(TBitStreamLite *pBS, int iPicType)
{
	// primary_pic_type (H.264) and pic_type (H.265) by the encoder's picture type.
	constexpr uint8_t kPicTypeCode[] = {2, 1, 0, 4, 3, 7, 1, 7};
	AL_Assert(iPicType >= 0 && iPicType < int(std::size(kPicTypeCode)));
	AL_BitStreamLite_PutU(pBS, 3, kPicTypeCode[iPicType]);
	AL_RbspEncoding_CloseRbsp(pBS);
}

int AL_RbspEncoding_BeginSEI(TBitStreamLite *pBS, uint8_t uPayloadType)
{
	AL_BitStreamLite_PutU(pBS, 8, uPayloadType);
	int bookmarkSEI = AL_BitStreamLite_GetBitsCount(pBS);
	// The size is patched later as one whole byte, so a message has to start on a byte boundary.
	AL_Assert(bookmarkSEI % 8 == 0);
	AL_BitStreamLite_PutU(pBS, 8, 0xFF);
	return bookmarkSEI;
}

void AL_RbspEncoding_EndSEI(TBitStreamLite *pBS, int iBookmark)
{
	int bits = AL_BitStreamLite_GetBitsCount(pBS) - iBookmark;
	AL_Assert(bits % 8 == 0);
	// The size byte lies outside the buffer here and may be neither read nor written.
	if (iBookmark + 8 > pBS->iMaxBits)
		return;
	uint8_t *pSize = AL_BitStreamLite_GetData(pBS) + iBookmark / 8;
	AL_Assert(*pSize == 0xFF);
	// The span includes the size byte itself, hence the -1: a user data message spans 144 bits, or
	// 18 bytes, and gets size 17.
	int iPayloadBytes = bits / 8 - 1;
	if (iPayloadBytes > kMaxFramedPayload) {
		pBS->isOverflow = 1;
		return;
	}
	*pSize = uint8_t(iPayloadBytes);
}

void AL_RbspEncoding_WriteSEIValue(TBitStreamLite *pBS, uint32_t uValue)
{
	// The closing byte is below 255 and goes out even when it is 0, as it ends the value: 300
	// becomes 0xFF 0x2D, and 255 becomes 0xFF 0x00.
	for (; uValue >= 255; uValue -= 255)
		AL_BitStreamLite_PutU(pBS, 8, 0xFF);
	AL_BitStreamLite_PutU(pBS, 8, uValue);
}

void AL_RbspEncoding_WriteSEIHeader(TBitStreamLite *pBS, uint32_t uPayloadType,
                                    uint32_t uPayloadSize)
{
	AL_RbspEncoding_WriteSEIValue(pBS, uPayloadType);
	AL_RbspEncoding_WriteSEIValue(pBS, uPayloadSize);
}

void AL_RbspEncoding_CloseRbsp(TBitStreamLite *pBS)
{
	// On a byte boundary this still adds a full byte, 0x80.
	AL_BitStreamLite_PutBit(pBS, 1);
	AL_BitStreamLite_AlignWithBits(pBS, 0);
}

void AL_RbspEncoding_WriteUserDataUnregistered(TBitStreamLite *pBS, const uint8_t uuid[16],
                                               uint8_t uData)
{
	int iBookmark = AL_RbspEncoding_BeginSEI(pBS, kUserDataUnregistered);
	for (int i = 0; i < 16; i++)
		AL_BitStreamLite_PutU(pBS, 8, uuid[i]);
	AL_BitStreamLite_PutU(pBS, 8, uData);
	AL_RbspEncoding_EndSEI(pBS, iBookmark);
	AL_RbspEncoding_CloseRbsp(pBS);
}

void AL_RbspEncoding_WriteMasteringDisplayColourVolume(TBitStreamLite *pBS,
                                                       const TMasteringDisplayColourVolume *pMDCV)
{
	int iBookmark = AL_RbspEncoding_BeginSEI(pBS, kMasteringDisplayColourVolume);
	for (const TChromaCoordinates &primary : pMDCV->display_primaries) {
		AL_BitStreamLite_PutU(pBS, 16, primary.x);
		AL_BitStreamLite_PutU(pBS, 16, primary.y);
	}
	AL_BitStreamLite_PutU(pBS, 16, pMDCV->white_point.x);
	AL_BitStreamLite_PutU(pBS, 16, pMDCV->white_point.y);
	AL_BitStreamLite_PutU(pBS, 32, pMDCV->max_display_mastering_luminance);
	AL_BitStreamLite_PutU(pBS, 32, pMDCV->min_display_mastering_luminance);
	AL_BitStreamLite_EndOfSEIPayload(pBS);
	AL_RbspEncoding_EndSEI(pBS, iBookmark);
}
}
