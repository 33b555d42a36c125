/*
 * Holds the source format fixed at channel creation and tests each buffer against it. Init derives
 * the picture format and FourCC and must run before the other two calls; a resolution update
 * changes only the current size, which the check then demands exactly. The check goes from
 * metadata to size, format and pitch, and last to whether each plane fits its memory chunk.
 */
#include "src/vov/video/alcodec/lib_scheduler_enc/src_buffer_checker.h"

#include "src/vov/video/alcodec/lib_common/pixmap_meta.h"
#include "src/vov/video/alcodec/lib_common_enc/enc_buffers.h"
#include "src/vov/video/alcodec/lib_common_enc/ip_enc_fourcc.h"

namespace {

constexpr int kPitchAlign = 16;
constexpr int kHeightAlign = 8;

// Expects a non-negative value and a positive alignment: 1082 to 8 gives 1088, and 1080 stays.
int64_t round_up_to_align(int64_t v, int64_t align)
{
	return (v + align - 1) / align * align;
}

} // namespace

extern "C" {

void AL_SrcBufferChecker_Init(TSrcBufferChecker *pCtx, const TEncChanParam *pChParam)
{
	// The current size starts at the maximum, so later updates can shrink it or grow it back, but
	// not beyond this.
	pCtx->iCurrentWidth = pChParam->uSrcWidth;
	pCtx->iCurrentHeight = pChParam->uSrcHeight;
	pCtx->iMaxWidth = pChParam->uSrcWidth;
	pCtx->iMaxHeight = pChParam->uSrcHeight;
	pCtx->eSrcMode = pChParam->eSrcMode;
	AL_EncGetSrcPicFormat(&pCtx->tPicFormat,
	                      AL_EChromaMode(AL_GET_CHROMA_MODE(pChParam->ePicFormat)),
	                      pChParam->uSrcBitDepth, AL_GetSrcStorageMode(pChParam->eSrcMode),
	                      AL_IsSrcCompressed(pChParam->eSrcMode));
	// Derived from the format filled in just above, so the order matters.
	pCtx->tFourCC = AL_EncGetSrcFourCC(pCtx->tPicFormat);
}

bool AL_SrcBufferChecker_UpdateResolution(TSrcBufferChecker *pCtx, int32_t iWidth, int32_t iHeight)
{
	// Each dimension is limited separately: a 1920x1080 channel refuses 1080x1920, because 1920
	// passes the maximum height.
	if (iWidth > pCtx->iMaxWidth || iHeight > pCtx->iMaxHeight)
		return false;
	pCtx->iCurrentWidth = iWidth;
	pCtx->iCurrentHeight = iHeight;
	return true;
}

bool AL_SrcBufferChecker_Check(const TSrcBufferChecker *pCtx, const TBuffer *pBuf)
{
	if (!pBuf)
		return false;
	auto *pMeta = reinterpret_cast<TPixMapMetaData *>(
	        AL_Buffer_GetMetaData(pBuf, AL_META_TYPE_PIXEL));
	if (!pMeta)
		return false;
	int32_t w = pMeta->tDim.iWidth;
	int32_t h = pMeta->tDim.iHeight;
	if (w != pCtx->iCurrentWidth || h != pCtx->iCurrentHeight ||
	    pMeta->tFourCC != pCtx->tFourCC)
		return false;
	const TPlane *planes = pMeta->tPlanes;
	int32_t pitch = planes[AL_PLANE_Y].iPitch;
	AL_EFbStorageMode eStorage = AL_EFbStorageMode(pCtx->tPicFormat.eStorageMode);
	if (pitch < AL_EncGetMinPitch(w, pCtx->tPicFormat.uBitDepth, eStorage) ||
	    pitch % kPitchAlign != 0)
		return false;
	AL_EChromaMode eChroma = AL_EChromaMode(pCtx->tPicFormat.eChromaMode);
	bool chroma = eChroma != AL_CHROMA_MONO;
	// Chroma must share the luma pitch because its size below is computed from that one pitch.
	if (chroma && planes[AL_PLANE_UV].iPitch != pitch)
		return false;

	int32_t h8 = int32_t(round_up_to_align(h, kHeightAlign));
	// A size of zero marks a plane this format does not use; the loop skips it without looking at
	// its chunk or offset.
	int64_t sizes[AL_PLANE_MAX_ENUM] = {
	        AL_GetAllocSizeSrc_Y(pCtx->eSrcMode, pitch, h8),
	        chroma ? AL_GetAllocSizeSrc_UV(pCtx->eSrcMode, pitch, h8, eChroma) : 0,
	        AL_GetAllocSizeSrc_MapY(w, h, pCtx->eSrcMode),
	        chroma ? AL_GetAllocSizeSrc_MapUV(w, h, pCtx->eSrcMode, eChroma) : 0,
	};
	// Sums the planes placed in each chunk. Planes of 2000 and 1000 bytes both at offset 0 of a
	// 2000-byte chunk fit singly, but their sum of 3000 is refused.
	int64_t used[AL_BUFFER_MAX_CHUNK] = {};
	for (int p = 0; p < AL_PLANE_MAX_ENUM; ++p) {
		if (sizes[p] == 0)
			continue;
		int32_t chunk = planes[p].iChunkIdx;
		// Must precede the use of the index on the chunk sizes and the running sums.
		if (chunk < 0 || chunk >= pBuf->iChunkCnt)
			return false;
		int64_t chunk_size = pBuf->zSizes[chunk];
		used[chunk] += sizes[p];
		// A plane whose end passes its chunk would have the core read past the memory.
		if (planes[p].iOffset < 0 || planes[p].iOffset + sizes[p] > chunk_size ||
		    used[chunk] > chunk_size)
			return false;
	}
	return true;
}
}
