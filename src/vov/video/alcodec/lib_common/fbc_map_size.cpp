/*
 * Computes the pitch and the byte size of compression maps for tiled frame buffers. The pitch
 * comes from the width and the tile mode; the size multiplies it by the number of four-line rows
 * and then adds the chroma share. Sizes are worked out in 64 bits and narrowed to 32 only on
 * return.
 */
#include "src/vov/video/alcodec/lib_common/fbc_map_size.h"

#include "src/vov/video/alcodec/lib_common/size_math.h"
#include "src/vov/video/alcodec/lib_rtos/rtos_assert.h"

namespace {

using alcodec::ceil_div;
using alcodec::side;

// Bytes of map per 4096 pixels of width.
uint64_t getTileDimension(AL_EFbStorageMode eTileMode)
{
	switch (eTileMode) {
	case AL_FB_TILE_32x4:
		return 64;
	case AL_FB_TILE_64x4:
		return 32;
	default:
		AL_Assert(0);
		return 0;
	}
}

uint64_t map_pitch(uint64_t uWidth, AL_EFbStorageMode eTileMode)
{
	// A width of 1920 is one unit of 4096, so the pitch is 32 for 64x4 tiles and 64 for 32x4; a
	// width of 4097 already takes two units.
	uint64_t uPitch = ceil_div(uWidth, 4096) * getTileDimension(eTileMode);
	// The hardware keeps the pitch in 16 bits, in steps of 32.
	return uPitch & 0xFFE0;
}

uint64_t map_size(AL_EChromaMode eChromaMode, uint64_t uWidth, uint64_t uHeight,
                  AL_EFbStorageMode eTileMode)
{
	// For 1920x1080 in 64x4 tiles this is 270 * 32 = 8640 bytes, which becomes 12960 for 4:2:0 and
	// 17280 for 4:2:2.
	uint64_t uSize = uHeight / 4 * map_pitch(uWidth, eTileMode);
	if (eChromaMode == AL_CHROMA_4_2_0)
		return uSize + uSize / 2;
	if (eChromaMode == AL_CHROMA_4_2_2)
		return 2 * uSize;
	return uSize;
}

} // namespace

extern "C" {

uint32_t AL_GetFbcMapPitch(int iWidth, AL_EFbStorageMode eTileMode)
{
	return uint32_t(map_pitch(side(iWidth), eTileMode));
}

uint32_t AL_GetFbcMapSize(AL_EChromaMode eChromaMode, int iWidth, int iHeight,
                          AL_EFbStorageMode eTileMode)
{
	return alcodec::saturate32(map_size(eChromaMode, side(iWidth), side(iHeight), eTileMode));
}

uint32_t GetAlignedFbcMapSize(AL_EChromaMode eChromaMode, int iWidth, int iHeight, int iAlignment)
{
	uint64_t uAlignment = side(iAlignment);
	AL_Assert(uAlignment > 0);
	uint64_t uWidth = alcodec::align_up(side(iWidth), uAlignment);
	uint64_t uHeight = alcodec::align_up(side(iHeight), uAlignment);
	return alcodec::saturate32(map_size(eChromaMode, uWidth, uHeight, AL_FB_TILE_64x4));
}
}
