/* Picture buffers: a buffer with a pixel-map record whose planes are placed in its chunks. */
#ifndef ZERCAM_ALCODEC_PIXMAP_BUFFER_H
#define ZERCAM_ALCODEC_PIXMAP_BUFFER_H

#include "src/vov/video/alcodec/lib_common/buffer_api.h"
#include "src/vov/video/alcodec/lib_common/pixmap_meta.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Where one plane lies in a chunk. Plane tables are arrays of these four words; the pixel-map
 * functions read the first three of each entry. */
typedef struct {
	int32_t ePlaneId;
	int32_t iOffset;
	int32_t iPitch;
	int32_t iSize;
} TPlaneDescription;

/* NULL on any failure, with nothing left allocated. */
TBuffer *AL_PixMapBuffer_Create(TAllocator *pAllocator, PFN_RefCount_CallBack pCallBack,
                                TDimension tDim, TFourCC tFourCC);
/* Allocates a chunk and places the described planes in it: 1, or 0 without pixel-map record, for
 * a plane id outside 0..3 (nothing added) or when the chunk cannot be had. */
int AL_PixMapBuffer_Allocate_And_AddPlanes(TBuffer *pBuf, uint32_t zSize, uint8_t bEmpty,
                                           void *pChunkUser,
                                           const TPlaneDescription *pPlDescriptions, int iNbPlanes,
                                           const char *pName);
/* The same with an existing handle as the chunk. */
int AL_PixMapBuffer_AddPlanes(TBuffer *pBuf, AL_HANDLE hChunk, uint32_t zSize, uint8_t bEmpty,
                              void *pChunkUser, const TPlaneDescription *pPlDescriptions,
                              int iNbPlanes);

/* A plane id outside 0..3 is an absent plane. */
uint8_t *AL_PixMapBuffer_GetPlaneAddress(TBuffer const *pBuf, int ePlaneId);
AL_PADDR AL_PixMapBuffer_GetPlanePhysicalAddress(TBuffer const *pBuf, int ePlaneId);
int AL_PixMapBuffer_GetPlanePitch(TBuffer const *pBuf, int ePlaneId);
int AL_PixMapBuffer_GetPlaneChunkIdx(TBuffer const *pBuf, int ePlaneId);
TDimension AL_PixMapBuffer_GetDimension(TBuffer const *pBuf);
int AL_PixMapBuffer_SetDimension(TBuffer *pBuf, TDimension tDim);
TFourCC AL_PixMapBuffer_GetFourCC(TBuffer const *pBuf);
int AL_PixMapBuffer_SetFourCC(TBuffer *pBuf, TFourCC tFourCC);

#ifdef __cplusplus
}
#endif

#endif
