/* The judgement of a filled channel settings record before a channel is made: the parameters the
 * hardware or the standards cannot take are counted, the combinations that do not fit together are
 * repaired, and the lowest level the configuration needs is chosen. Each finding prints one line
 * to the given stream; a NULL stream prints nothing and changes nothing else. */
#ifndef ZERCAM_ALCODEC_SETTINGS_CHECKS_H
#define ZERCAM_ALCODEC_SETTINGS_CHECKS_H

#include <stdbool.h>
#include <stdint.h>
#include <stdio.h>

#include "al_enc_settings.h"
#include "al_pic_format.h"
#include "src/vov/video/alcodec/lib_common/fourcc.h"

#ifdef __cplusplus
extern "C" {
#endif

/* The number of invalid parameters of the layer PCHPARAM; 0 is valid. */
int AL_Settings_CheckValidity(TEncSettings *pSettings, TEncChanParam *pChParam, FILE *pOut);
/* Repairs what does not fit together; the number of repairs, or -1 when no level of the encoder
 * is high enough or the source format cannot be encoded. */
int AL_Settings_CheckCoherency(TEncSettings *pSettings, TEncChanParam *pChParam, TFourCC tFourCC,
                               FILE *pOut);

bool IsProfileCompatible(int iBitDepth, AL_EChromaMode eChromaMode, AL_EProfile eProfile);
/* The lowest profile of the codec UCODEC for the bit depth and chroma mode; AL_PROFILE_NONE when
 * no profile of the codec takes them. */
#define AL_PROFILE_NONE 0u
AL_EProfile getMinimumProfile(uint32_t uCodec, int iBitDepth, AL_EChromaMode eChromaMode);
AL_EProfile getAvcMinimumProfile(int iBitDepth, AL_EChromaMode eChromaMode);
AL_EProfile getHevcMinimumProfile(int iBitDepth, AL_EChromaMode eChromaMode);
/* Whether ULEVEL is a level of the profile's codec; every level suits JPEG, none an unknown
 * codec. */
bool CheckLevel(AL_EProfile eProfile, uint8_t uLevel);
/* Tile rows an HEVC level allows; a number that is no level prints "level:%d" to POUT (may be
 * NULL) and allows 1. */
int GetHevcMaxTileRow(int iLevel, FILE *pOut);
/* Lowers *PRANGE to ILIMIT, with a warning; -1 (the codec's default) stays. */
void ClampRange(int16_t *pRange, int16_t iLimit, FILE *pOut);

#ifdef __cplusplus
}
#endif

#endif
