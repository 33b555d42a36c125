/* Plane geometry of the picture buffers, and the clearing of buffers that the trace modes ask for.
 */
#ifndef ZERCAM_ALCODEC_BUF_COMMON_H
#define ZERCAM_ALCODEC_BUF_COMMON_H

#include <stddef.h>
#include <stdint.h>

#include "al_pic_format.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Picture lines stored in one pitch: 1 for raster, 4 for the tiled storages. */
int AL_GetNumLinesInPitch(AL_EFbStorageMode eFbStorage);
/* The bytes from one stored line to the next for a picture WIDTH pixels wide, rounded up to the
 * burst alignment (a positive multiple of 16). */
int ComputeRndPitch(int iWidth, uint8_t uBitDepth, AL_EFbStorageMode eFbStorage,
                    int iBurstAlignment);

/* Zero-fills the memory once AL_SetClearBuffers has been called, else leaves it. */
void AL_CleanupMemory(void *pMem, size_t zSize);
/* From then on, for the rest of the process, AL_CleanupMemory clears. */
void AL_SetClearBuffers(void);

#ifdef __cplusplus
}
#endif

#endif
