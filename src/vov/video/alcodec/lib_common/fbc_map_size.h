/* The frame-buffer compression maps of a compressed picture: their pitch and size by tile mode
 * (2: 32x4 tiles, 3: 64x4 tiles). */
#ifndef ZERCAM_ALCODEC_FBC_MAP_SIZE_H
#define ZERCAM_ALCODEC_FBC_MAP_SIZE_H

#include <stdint.h>

#include "al_pic_format.h"

#ifdef __cplusplus
extern "C" {
#endif

uint32_t AL_GetFbcMapPitch(int iWidth, AL_EFbStorageMode eTileMode);
uint32_t AL_GetFbcMapSize(AL_EChromaMode eChromaMode, int iWidth, int iHeight,
                          AL_EFbStorageMode eTileMode);
/* The map size of 64x4 tiles for the sides aligned up to IALIGNMENT. */
uint32_t GetAlignedFbcMapSize(AL_EChromaMode eChromaMode, int iWidth, int iHeight, int iAlignment);

#ifdef __cplusplus
}
#endif

#endif
