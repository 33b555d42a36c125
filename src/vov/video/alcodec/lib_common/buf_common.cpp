/*
 * Computes how many bytes separate stored lines, and zero-fills memory when a process-wide flag
 * asks for it. The pitch comes from rounding the width to whole tiles, converting it to bytes and
 * rounding again to the burst alignment.
 */
#include "src/vov/video/alcodec/lib_common/buf_common.h"

#include <atomic>
#include <cstdint>
#include <limits>

#include "src/vov/video/alcodec/lib_rtos/lib_rtos.h"
#include "src/vov/video/alcodec/lib_rtos/rtos_assert.h"

namespace {

std::atomic<bool> s_bClearBuffers{false};

int64_t width_round(AL_EFbStorageMode eFbStorage)
{
	switch (eFbStorage) {
	case AL_FB_RASTER:
		return 1;
	case AL_FB_TILE_32x4:
		return 32;
	case AL_FB_TILE_64x4:
		return 64;
	}
	AL_Assert(0);
	return 1;
}

int64_t round_up(int64_t value, int64_t multiple)
{
	return (value + multiple - 1) / multiple * multiple;
}

} // namespace

extern "C" {

int AL_GetNumLinesInPitch(AL_EFbStorageMode eFbStorage)
{
	switch (eFbStorage) {
	case AL_FB_RASTER:
		return 1;
	case AL_FB_TILE_32x4:
	case AL_FB_TILE_64x4:
		return 4;
	}
	AL_Assert(0);
	return 1;
}

// Raster takes two bytes a sample above 8 bits, while tiles pack samples at 10 bits and hold four
// lines per pitch. A 10-bit picture 1920 wide in 64x4 tiles needs 1920 * 4 * 10 / 8 = 9600 bytes,
// or 9728 at a burst alignment of 256.
int ComputeRndPitch(int iWidth, uint8_t uBitDepth, AL_EFbStorageMode eFbStorage,
                    int iBurstAlignment)
{
	int64_t iRoundedWidth = round_up(iWidth, width_round(eFbStorage));
	int64_t iPitch;
	if (eFbStorage == AL_FB_RASTER)
		iPitch = uBitDepth == 8 ? iRoundedWidth : 2 * iRoundedWidth;
	else
		iPitch = iRoundedWidth * AL_GetNumLinesInPitch(eFbStorage) *
		         (uBitDepth > 8 ? 10 : 8) / 8;
	AL_Assert(iBurstAlignment > 0 && (iBurstAlignment % 16) == 0);
	iPitch = round_up(iPitch, iBurstAlignment);
	// Widths are bounded by the settings checks long before a pitch nears 2 GiB.
	AL_Assert(iPitch <= std::numeric_limits<int32_t>::max());
	return int(iPitch);
}

void AL_CleanupMemory(void *pMem, size_t zSize)
{
	if (s_bClearBuffers.load(std::memory_order_relaxed))
		Rtos_Memset(pMem, 0, zSize);
}

void AL_SetClearBuffers(void)
{
	// Relaxed order is enough because the flag publishes no other data; nothing sets it back.
	s_bClearBuffers.store(true, std::memory_order_relaxed);
}
}
