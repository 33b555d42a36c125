/* The formats the encoder reads its sources in and writes its reconstructed pictures in. */
#ifndef ZERCAM_ALCODEC_IP_ENC_FOURCC_H
#define ZERCAM_ALCODEC_IP_ENC_FOURCC_H

#include <stdbool.h>

#include "src/vov/video/alcodec/lib_common/fourcc.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Semi-planar unless monochrome. */
void AL_EncGetSrcPicFormat(TPicFormat *pPicFormat, AL_EChromaMode eChromaMode, uint8_t uBitDepth,
                           AL_EFbStorageMode eStorageMode, bool bCompressed);
TFourCC AL_EncGetSrcFourCC(TPicFormat tPicFormat);
/* 64x4 tiles, semi-planar unless monochrome. */
void AL_EncGetRecPicFormat(TPicFormat *pPicFormat, AL_EChromaMode eChromaMode, uint8_t uBitDepth,
                           bool bCompressed);
TFourCC AL_GetRecFourCC(TPicFormat tPicFormat);

#ifdef __cplusplus
}
#endif

#endif
