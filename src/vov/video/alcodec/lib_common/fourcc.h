/* A picture format's FourCC code, four characters in one word in memory order, and what the
 * library reads from it. */
#ifndef ZERCAM_ALCODEC_FOURCC_H
#define ZERCAM_ALCODEC_FOURCC_H

#include <stdbool.h>
#include <stdint.h>

#include "al_pic_format.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef uint32_t TFourCC;

#define AL_FOURCC(a, b, c, d)                                                                      \
	((TFourCC)(uint8_t)(a) | ((TFourCC)(uint8_t)(b) << 8) | ((TFourCC)(uint8_t)(c) << 16) |    \
	 ((TFourCC)(uint8_t)(d) << 24))

/* False, with "Unknown fourCC" printed and a zeroed format, for a code of no known format. */
bool AL_GetPicFormat(TFourCC tFourCC, TPicFormat *pPicFormat);
/* Whether the code names a format, without a word about it. */
bool AL_IsKnownFourCC(TFourCC tFourCC);
/* The first code whose format is PICFORMAT; a format without a code is a programming error. */
TFourCC AL_GetFourCC(TPicFormat tPicFormat);

AL_EChromaMode AL_GetChromaMode(TFourCC tFourCC);
uint8_t AL_GetBitDepth(TFourCC tFourCC);
AL_EFbStorageMode AL_GetStorageMode(TFourCC tFourCC);
bool AL_IsCompressed(TFourCC tFourCC);
bool AL_IsSemiPlanar(TFourCC tFourCC);
bool AL_IsTiled(TFourCC tFourCC);
bool AL_IsMonochrome(TFourCC tFourCC);
bool AL_Is10bPacked(TFourCC tFourCC);
/* Bytes per sample. */
int AL_GetPixelSize(TFourCC tFourCC);
/* Luma samples per chroma sample, across and down. */
void AL_GetSubsampling(TFourCC tFourCC, int *pHorizontal, int *pVertical);

#ifdef __cplusplus
}
#endif

#endif
