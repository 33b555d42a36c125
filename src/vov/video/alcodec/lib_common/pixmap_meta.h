/* The pixel-map record of a picture buffer: its size, its FourCC and where each plane lies in which
 * chunk. */
#ifndef ZERCAM_ALCODEC_PIXMAP_META_H
#define ZERCAM_ALCODEC_PIXMAP_META_H

#include "al_buffer.h"
#include "src/vov/video/alcodec/lib_common/fourcc.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef enum {
	AL_PLANE_Y = 0,
	/* Both chroma components. */
	AL_PLANE_UV = 1,
	/* The compression maps of a compressed FourCC. */
	AL_PLANE_MAP_Y = 2,
	AL_PLANE_MAP_UV = 3,
	AL_PLANE_MAX_ENUM = 4,
} AL_EPlaneId;

typedef struct {
	int32_t iWidth;
	int32_t iHeight;
} TDimension;

typedef struct {
	/* -1: the plane is absent. */
	int32_t iChunkIdx;
	/* From the start of the chunk. */
	int32_t iOffset;
	int32_t iPitch;
} TPlane;

typedef struct {
	TMetaData tMeta;
	TDimension tDim;
	TPlane tPlanes[AL_PLANE_MAX_ENUM];
	TFourCC tFourCC;
} TPixMapMetaData;

/* Size {0, 0} and every plane absent; NULL on a shortage. */
TPixMapMetaData *AL_PixMapMetaData_CreateEmpty(TFourCC tFourCC);
/* The two map planes absent. */
TPixMapMetaData *AL_PixMapMetaData_Create(TDimension tDim, TPlane tYPlane, TPlane tUVPlane,
                                          TFourCC tFourCC);
TPixMapMetaData *AL_PixMapMetaData_Clone(TPixMapMetaData *pMeta);
/* The luma plane lies before the chroma plane. */
int AL_PixMapMetaData_GetOffsetY(TPixMapMetaData *pMeta);
/* The luma plane fits below the chroma plane. */
int AL_PixMapMetaData_GetOffsetUV(TPixMapMetaData *pMeta);
/* Bytes of the luma plane: pitch x height, a quarter of that for a tiled FourCC, whose pitch
 * counts a row of tiles of four lines. */
int64_t AL_PixMapMetaData_GetLumaSize(TPixMapMetaData *pMeta);
/* Bytes of both chroma components. */
int64_t AL_PixMapMetaData_GetChromaSize(TPixMapMetaData *pMeta);

#ifdef __cplusplus
}
#endif

#endif
