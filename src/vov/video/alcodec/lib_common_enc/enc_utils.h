/* Small checks and mappings of the encoder's settings. */
#ifndef ZERCAM_ALCODEC_ENC_UTILS_H
#define ZERCAM_ALCODEC_ENC_UTILS_H

#include <stdbool.h>
#include <stdint.h>

#include "al_enc_settings.h"
#include "al_pic_format.h"

#ifdef __cplusplus
extern "C" {
#endif

/* H.273 colour_primaries of a colour description (eColourDescription). */
int AL_H273_ColourDescToColourPrimaries(uint32_t eColourDesc);
/* 1 for an odd width in 4:2:0 or 4:2:2, 2 for an odd height in 4:2:0, else 0. */
int CheckChromaParity(AL_EProfile eProfile, AL_EChromaMode eChromaMode, int iWidth, int iHeight);
bool CheckBetaOffset(AL_EProfile eProfile, int8_t iOffset);
bool CheckTcOffset(AL_EProfile eProfile, int8_t iOffset);

/* The last slice of the share of N cores that starts at IFIRST. */
int SliceShareEnd(uint8_t n, uint16_t iFirst, uint16_t iLast);
int SliceShareEnd8(uint8_t n, uint16_t iFirst, uint8_t iLast);

/* Reference pictures the GOP structure of a channel needs. */
uint8_t AL_GetNumRefFrames(const TEncChanParam *pChParam);
int GetGopNumRef(const TGopParam *pGopParam, uint32_t uCodec);
int GetPyramidNumRef(const TGopParam *pGopParam, bool bFlag);
/* True when no picture of the GOP is output after a picture decoded later than it (P pictures
 * only, low-delay B, golden references, intra only), so the decoder need hold none back. */
bool GopNeverReorders(const TGopParam *pGopParam);
/* The kind of GOP manager of a GOP mode: 0 default, 1 pyramidal, 2 other. */
int GetGopMngrType(uint32_t eMode);

#ifdef __cplusplus
}
#endif

#endif
