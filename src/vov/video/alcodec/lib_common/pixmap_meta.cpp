#include "src/vov/video/alcodec/lib_common/pixmap_meta.h"

#include "src/vov/video/alcodec/lib_common/meta_record.h"
#include "src/vov/video/alcodec/lib_rtos/rtos_assert.h"

namespace {

constexpr TPlane kAbsentPlane = {-1, 0, 0};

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
}
