/* The AVC parameter sets of a layer built from the channel's settings. */
#ifndef ZERCAM_ALCODEC_AVC_ENC_UTILS_H
#define ZERCAM_ALCODEC_AVC_ENC_UTILS_H

#include <stdint.h>

#include "al_enc_settings.h"
#include "src/vov/video/alcodec/lib_bitstream/avc_param_sets.h"

#ifdef __cplusplus
extern "C" {
#endif

/* UCPBSIZE in bits. */
void AL_AVC_GenerateSPS(TAvcSps *pSPS, const TEncSettings *pSettings, int iNumRefFrames,
                        uint32_t uCpbSize);
/* Returns transform_8x8_mode_flag. */
uint8_t AL_AVC_GeneratePPS(TAvcPps *pPPS, const TEncSettings *pSettings, int iNumRefFrames,
                           const TAvcSps *pSPS);
/* Size in macroblocks of 2^ILOG2MBSIZE, the cropping of the padding, and the aspect ratio. */
void AL_AVC_SetSpsSize(TAvcSps *pSPS, uint32_t uWidth, uint32_t uHeight, int iLog2MbSize,
                       AL_EPicFormat ePicFormat, uint32_t eAspectRatio);
void AL_AVC_SelectScalingList(TAvcSps *pSPS, const TEncSettings *pSettings);
/* The VCL HRD of one CPB at the channel's maximum bit rate. */
void AL_AVC_UpdateHrdParameters(TAvcSps *pSPS, const TEncSettings *pSettings, uint32_t uCpbSize);

#ifdef __cplusplus
}
#endif

#endif
