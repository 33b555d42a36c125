/*
 * Builds the pixel-map record and computes plane sizes and offsets from it. Creation with planes
 * and cloning both go through AL_PixMapMetaData_CreateEmpty, so a plane that nobody fills in stays
 * marked absent. The size functions use pitch, height and FourCC alone, and the offset getters
 * assert the plane layout before they answer.
 */
#include "src/vov/video/alcodec/lib_common/pixmap_meta.h"

#include "src/vov/video/alcodec/lib_common/meta_record.h"
#include "src/vov/video/alcodec/lib_rtos/rtos_assert.h"

namespace {

constexpr TPlane kAbsentPlane = {-1, 0, 0};

// The generic record calls this through a TMetaData pointer; the cast back works because tMeta is
// the first member of TPixMapMetaData.
TMetaData *clone_pixmap(TMetaData *pMeta)
{
	TPixMapMetaData *pCopy =
	        AL_PixMapMetaData_Clone(reinterpret_cast<TPixMapMetaData *>(pMeta));
	return pCopy ? &pCopy->tMeta : nullptr;
}

} // namespace

extern "C" {

TPixMapMetaData *AL_PixMapMetaData_CreateEmpty(TFourCC tFourCC)
{
	auto *pMeta = alcodec::new_record<TPixMapMetaData>(AL_META_TYPE_PIXEL, clone_pixmap);
	if (!pMeta)
		return nullptr;
	// Chunk index 0 is a real chunk, so absence has to be written as -1 explicitly.
	for (TPlane &tPlane : pMeta->tPlanes)
		tPlane = kAbsentPlane;
	pMeta->tFourCC = tFourCC;
	return pMeta;
}

TPixMapMetaData *AL_PixMapMetaData_Create(TDimension tDim, TPlane tYPlane, TPlane tUVPlane,
                                          TFourCC tFourCC)
{
	TPixMapMetaData *pMeta = AL_PixMapMetaData_CreateEmpty(tFourCC);
	if (!pMeta)
		return nullptr;
	pMeta->tDim = tDim;
	pMeta->tPlanes[AL_PLANE_Y] = tYPlane;
	pMeta->tPlanes[AL_PLANE_UV] = tUVPlane;
	return pMeta;
}

TPixMapMetaData *AL_PixMapMetaData_Clone(TPixMapMetaData *pMeta)
{
	TPixMapMetaData *pCopy = AL_PixMapMetaData_CreateEmpty(pMeta->tFourCC);
	if (!pCopy)
		return nullptr;
	pCopy->tDim = pMeta->tDim;
	for (int i = 0; i < AL_PLANE_MAX_ENUM; i++)
		pCopy->tPlanes[i] = pMeta->tPlanes[i];
	return pCopy;
}

int AL_PixMapMetaData_GetOffsetY(TPixMapMetaData *pMeta)
{
	AL_Assert(pMeta->tPlanes[AL_PLANE_Y].iOffset <= pMeta->tPlanes[AL_PLANE_UV].iOffset);
	return pMeta->tPlanes[AL_PLANE_Y].iOffset;
}

int AL_PixMapMetaData_GetOffsetUV(TPixMapMetaData *pMeta)
{
	// The sum is 64-bit because the luma size is. A raster plane at offset 0 with pitch 2048 and
	// height 1080 ends at 2211840, the lowest chroma offset accepted.
	int64_t iLumaEnd =
	        pMeta->tPlanes[AL_PLANE_Y].iOffset + AL_PixMapMetaData_GetLumaSize(pMeta);
	AL_Assert(iLumaEnd <= pMeta->tPlanes[AL_PLANE_UV].iOffset);
	return pMeta->tPlanes[AL_PLANE_UV].iOffset;
}

int64_t AL_PixMapMetaData_GetLumaSize(TPixMapMetaData *pMeta)
{
	int64_t iSize = int64_t(pMeta->tPlanes[AL_PLANE_Y].iPitch) * pMeta->tDim.iHeight;
	return AL_IsTiled(pMeta->tFourCC) ? iSize / 4 : iSize;
}

int64_t AL_PixMapMetaData_GetChromaSize(TPixMapMetaData *pMeta)
{
	AL_EChromaMode eChromaMode = AL_GetChromaMode(pMeta->tFourCC);
	if (eChromaMode == AL_CHROMA_MONO)
		return 0;
	// Only 4:2:0 halves the lines, and an odd height rounds down: 1081 gives 540.
	int64_t iLines =
	        eChromaMode == AL_CHROMA_4_2_0 ? pMeta->tDim.iHeight / 2 : pMeta->tDim.iHeight;
	int64_t iSize = iLines * pMeta->tPlanes[AL_PLANE_UV].iPitch;
	if (AL_IsTiled(pMeta->tFourCC))
		return iSize / 4;
	// A semi-planar pitch already spans both interleaved components; otherwise the pitch covers
	// one component and the size is doubled.
	return AL_IsSemiPlanar(pMeta->tFourCC) ? iSize : 2 * iSize;
}
}
