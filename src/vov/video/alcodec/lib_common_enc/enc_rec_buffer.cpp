/*
 * Computes the size of a reconstructed picture and where each of its planes lies in the buffer.
 * Luma comes first, then chroma, then the luma map and the chroma map, so each plane's offset is
 * the size of what precedes it. One 64-bit size function serves both the total and the offsets,
 * which keeps them consistent. Totals saturate at 32 bits, while offsets and pitches are asserted
 * to fit a signed word.
 */
#include "src/vov/video/alcodec/lib_common_enc/enc_rec_buffer.h"

#include "src/vov/video/alcodec/lib_common/fbc_map_size.h"
#include "src/vov/video/alcodec/lib_common/size_math.h"
#include "src/vov/video/alcodec/lib_rtos/rtos_assert.h"

namespace {

using alcodec::align_up;
using alcodec::side;

uint64_t raster_frame_size(int iWidth, int iHeight, uint8_t uBitDepth, AL_EChromaMode eChromaMode,
                           bool bWithMap)
{
	// Both sides are rounded up to 64: 1920x1080 becomes 1920x1088, or 2088960 luma samples and
	// 3133440 bytes in 8-bit 4:2:0.
	uint64_t uWidth = align_up(side(iWidth), 64);
	uint64_t uHeight = align_up(side(iHeight), 64);
	uint64_t uLuma = uWidth * uHeight;
	uint64_t uSize = 0;
	switch (eChromaMode) {
	case AL_CHROMA_MONO:
		uSize = uLuma;
		break;
	case AL_CHROMA_4_2_0:
		uSize = uLuma * 3 / 2;
		break;
	case AL_CHROMA_4_2_2:
		uSize = uLuma * 2;
		break;
	default:
		AL_Assert(0);
	}
	// Deeper samples are packed at 10 bits, so 3133440 bytes grow to 3916800.
	if (uBitDepth > 8)
		uSize = uSize * 10 / 8;
	// The map size function takes int, so the 64-bit sides are clamped before the conversion.
	if (bWithMap)
		uSize += GetAlignedFbcMapSize(eChromaMode,
		                              int(std::min<uint64_t>(uWidth, INT32_MAX)),
		                              int(std::min<uint64_t>(uHeight, INT32_MAX)), 16);
	return uSize;
}

// A pitch that saturated at 0xFFFFFFFF fails this check too.
int32_t plane_word(uint64_t uValue)
{
	// Plane offsets and pitches are 32-bit words of the hardware's descriptors.
	AL_Assert(uValue <= uint64_t(INT32_MAX));
	return int32_t(uValue);
}

} // namespace

extern "C" {

uint32_t GetRasterFrameSize(int iWidth, int iHeight, uint8_t uBitDepth, AL_EChromaMode eChromaMode,
                            bool bWithMap)
{
	return alcodec::saturate32(
	        raster_frame_size(iWidth, iHeight, uBitDepth, eChromaMode, bWithMap));
}

uint32_t AL_EncRecBuffer_GetPitch(uint8_t uBitDepth, int iWidth)
{
	// A pitch covers one row of 64x4 tiles, four lines: 256 bytes per tile, or 320 at 10 bits. A
	// width of 1920 gives 30 tiles, so 7680 or 9600.
	return alcodec::saturate32(alcodec::ceil_div(side(iWidth), 64) *
	                           (uBitDepth > 8 ? 320 : 256));
}

void AL_EncRecBuffer_FillPlaneDesc(TPlaneDescription *pPlaneDesc, int iWidth, int iHeight,
                                   AL_EChromaMode eChromaMode, uint8_t uBitDepth, bool bIsAvc)
{
	uint64_t uPixels = raster_frame_size(iWidth, iHeight, uBitDepth, eChromaMode, false);
	switch (pPlaneDesc->ePlaneId) {
	case AL_PLANE_Y:
		pPlaneDesc->iOffset = 0;
		pPlaneDesc->iPitch = plane_word(AL_EncRecBuffer_GetPitch(uBitDepth, iWidth));
		break;
	case AL_PLANE_UV:
		// The monochrome size is exactly the luma plane, including its 10-bit growth.
		pPlaneDesc->iOffset = plane_word(
		        raster_frame_size(iWidth, iHeight, uBitDepth, AL_CHROMA_MONO, false));
		pPlaneDesc->iPitch = plane_word(AL_EncRecBuffer_GetPitch(uBitDepth, iWidth));
		break;
	case AL_PLANE_MAP_Y:
		pPlaneDesc->iOffset = plane_word(uPixels);
		pPlaneDesc->iPitch = plane_word(AL_GetFbcMapPitch(iWidth, AL_FB_TILE_64x4));
		break;
	case AL_PLANE_MAP_UV:
		// The luma map's rows are 16 lines high for AVC, 8 otherwise.
		pPlaneDesc->iOffset =
		        plane_word(uPixels + GetAlignedFbcMapSize(AL_CHROMA_MONO, iWidth, iHeight,
		                                                  bIsAvc ? 16 : 8));
		pPlaneDesc->iPitch = plane_word(AL_GetFbcMapPitch(iWidth, AL_FB_TILE_64x4));
		break;
	default:
		AL_Assert(0);
	}
}
}
