/* The defaults of a channel's settings, their codec-dependent adjustment and the largest coded
 * picture buffer the profile and level allow. */
#ifndef ZERCAM_ALCODEC_SETTINGS_H
#define ZERCAM_ALCODEC_SETTINGS_H

#include <stdint.h>

#include "al_enc_settings.h"

#ifdef __cplusplus
extern "C" {
#endif

void AL_Settings_SetDefaults(TEncSettings *pSettings);
/* Adjusts the defaults to the codec of eProfile; 3 for AVC, 1 for HEVC, 2 for JPEG, else the
 * codec byte. */
uint32_t AL_Settings_SetDefaultParam(TEncSettings *pSettings);
uint32_t AL_Settings_SetDefaultJpegParam(TEncChanParam *pChParam);
uint32_t AL_Settings_SetDefaultRCParam(TRCParam *pRCParam);
/* The profile factor x the level's MaxCPB (1000 bits); 0 for JPEG, 0xFFFFFFFF (no cap) where the
 * product passes 32 bits. */
uint32_t AL_Settings_GetMaxCPBSize(const TEncChanParam *pChParam);
/* The profile's CPB factor; 0xFFFFFFFF for a word that is no profile. */
uint32_t GetCpbVclFactor(AL_EProfile eProfile);

#ifdef __cplusplus
}
#endif

#endif
