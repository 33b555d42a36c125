/*
 * Dumps the picture a core is to read, choosing the method from the source mode. Uncompressed
 * raster pictures go row by row; other layouts are written whole, at sizes the allocation helpers
 * give, and compressed ones add their map planes. plane_of works out how many bytes each plane has
 * left in its chunk, and the dump helpers assert against that before they read.
 */
#include "src/vov/video/alcodec/lib_trace/src_traces.h"

#include <cstdio>

#include "src/vov/video/alcodec/lib_common/fourcc.h"
#include "src/vov/video/alcodec/lib_common/pixmap_buffer.h"
#include "src/vov/video/alcodec/lib_common_enc/enc_buffers.h"
#include "src/vov/video/alcodec/lib_rtos/rtos_assert.h"
#include "src/vov/video/alcodec/lib_trace/common_traces.h"

namespace {

struct Plane {
	const uint8_t *pData;
	uint64_t uPitch;
	// Bytes from the plane's start to the end of its chunk.
	uint64_t uRoom;
};

// A missing plane or chunk leaves uRoom at 0. Otherwise a plane 600 bytes into a 1000-byte chunk
// has 400 bytes of room.
Plane plane_of(TBuffer *pSrc, int ePlane)
{
	Plane p{AL_PixMapBuffer_GetPlaneAddress(pSrc, ePlane),
	        static_cast<uint64_t>(AL_PixMapBuffer_GetPlanePitch(pSrc, ePlane)), 0};
	int iChunk = AL_PixMapBuffer_GetPlaneChunkIdx(pSrc, ePlane);
	const uint8_t *pChunk = AL_Buffer_GetDataChunk(pSrc, static_cast<int8_t>(iChunk));
	if (p.pData && pChunk)
		p.uRoom = AL_Buffer_GetSizeChunk(pSrc, static_cast<int8_t>(iChunk)) -
		          static_cast<uint64_t>(p.pData - pChunk);
	return p;
}

void dump_raster(const char *sBase, const char *sSuffix, const Plane &p, uint64_t uRowBytes,
                 uint64_t uRows)
{
	AL_Assert(p.pData && uRowBytes <= p.uPitch && uRows * p.uPitch <= p.uRoom);
	FILE *pFile = AL_Trace_Open(sBase, sSuffix, "wt");
	if (!pFile)
		return;
	const uint64_t uRowWords = (uRowBytes + 3) / 4;
	for (uint64_t y = 0; y < uRows; y++) {
		AL_Trace_Memory(pFile, p.pData + y * p.uPitch, uRowBytes);
		// Whatever memory holds past the width is replaced by zeros. A 50-byte row takes 13 words,
		// and a pitch of 64 adds 16 - 13 = 3 more.
		AL_Trace_Padding(pFile, p.uPitch / 4 - uRowWords);
	}
	std::fclose(pFile);
}

void dump_whole(const char *sBase, const char *sSuffix, const Plane &p, uint64_t uSize)
{
	AL_Assert(p.pData && uSize <= p.uRoom);
	AL_Trace_DumpMemory(sBase, sSuffix, p.pData, uSize);
}

void dump_padding(const char *sBase, uint64_t uSize)
{
	FILE *pFile = AL_Trace_Open(sBase, ".srcY.hex", "wt");
	if (!pFile)
		return;
	AL_Trace_Padding(pFile, (uSize + 3) / 4);
	std::fclose(pFile);
}

} // namespace

void AL_Trace_Source(const char *sBase, TBuffer *pSrc, uint32_t eSrcMode, uint64_t uSrcYSize)
{
	if (!pSrc) {
		dump_padding(sBase, uSrcYSize);
		return;
	}
	const TFourCC tFourCC = AL_PixMapBuffer_GetFourCC(pSrc);
	const TDimension tDim = AL_PixMapBuffer_GetDimension(pSrc);
	const AL_EChromaMode eChroma = AL_GetChromaMode(tFourCC);
	// Rows round up to a multiple of 8, so a height of 1082 dumps 1088 luma rows and, for 4:2:0,
	// 544 chroma rows; the buffer must really hold them.
	const uint64_t uRows = (static_cast<uint64_t>(tDim.iHeight) + 7) / 8 * 8;
	const uint64_t uChromaRows = eChroma == AL_CHROMA_4_2_0 ? uRows / 2 : uRows;
	const Plane tY = plane_of(pSrc, AL_PLANE_Y);
	const Plane tC = plane_of(pSrc, AL_PLANE_UV);
	const bool bMono = eChroma == AL_CHROMA_MONO;
	if (AL_GetSrcStorageMode(eSrcMode) == AL_FB_RASTER && !AL_IsSrcCompressed(eSrcMode)) {
		const uint64_t uSampleBytes = AL_GetBitDepth(tFourCC) > 8 ? 2 : 1;
		// The chroma call reuses this length: an interleaved 4:2:0 row has half as many pairs as
		// luma has samples, so 1920 samples match 960 pairs.
		const uint64_t uRowBytes = static_cast<uint64_t>(tDim.iWidth) * uSampleBytes;
		dump_raster(sBase, ".srcY.hex", tY, uRowBytes, uRows);
		if (!bMono)
			dump_raster(sBase, ".srcC.hex", tC, uRowBytes, uChromaRows);
		return;
	}
	const int iPitch = static_cast<int>(tY.uPitch);
	const int iRows = static_cast<int>(uRows);
	dump_whole(sBase, ".srcY.hex", tY, AL_GetAllocSizeSrc_Y(eSrcMode, iPitch, iRows));
	if (!bMono)
		dump_whole(sBase, ".srcC.hex", tC,
		           AL_GetAllocSizeSrc_UV(eSrcMode, iPitch, iRows, eChroma));
	if (!AL_IsSrcCompressed(eSrcMode))
		return;
	AL_Assert(eChroma != AL_CHROMA_4_4_4);
	// The maps are sized from the picture's own width and height, not from the pitch and rounded
	// rows used for the planes above.
	dump_whole(sBase, ".srcYmap.hex", plane_of(pSrc, AL_PLANE_MAP_Y),
	           AL_GetAllocSizeSrc_MapY(tDim.iWidth, tDim.iHeight, eSrcMode));
	if (!bMono)
		dump_whole(sBase, ".srcCmap.hex", plane_of(pSrc, AL_PLANE_MAP_UV),
		           AL_GetAllocSizeSrc_MapUV(tDim.iWidth, tDim.iHeight, eSrcMode, eChroma));
}
