/* The HEVC video parameter set and a layer's parameter sets built from the channel's settings. */
#ifndef ZERCAM_ALCODEC_HEVC_ENC_UTILS_H
#define ZERCAM_ALCODEC_HEVC_ENC_UTILS_H

#include <stdbool.h>
#include <stdint.h>

#include "al_enc_settings.h"
#include "src/vov/video/alcodec/lib_bitstream/hevc_param_sets.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Temporal sub-layers of the channel's GOP: 1, or for a pyramid 3 to 5. */
int AL_HEVC_GetNumTemporalLayers(const TEncChanParam *pChParam);
void AL_HEVC_InitProfileTierLevel(TProfileTierLevel *pPTL, const TEncChanParam *pChParam);
void AL_HEVC_GenerateVPS(THevcVps *pVPS, const TEncChanParam *pChParam, int iNumRef);
/* UCPBSIZE in bits; the channel holds layer 0 only. */
void AL_HEVC_GenerateSPS(THevcSps *pSPS, const TEncSettings *pSettings,
                         const TEncChanParam *pChParam, int iNumRef, uint32_t uCpbSize,
                         int iLayerId);
int AL_HEVC_GeneratePPS(THevcPps *pPPS, const TEncSettings *pSettings,
                        const TEncChanParam *pChParam, int iNumRef, int iLayerId);
/* The coded size rounds up to the SPS's minimum coding block, at least 8; the conformance window
 * crops the padding. */
void AL_HEVC_SetSpsSize(THevcSps *pSPS, uint32_t uChromaMode, uint32_t uBitDepthLuma,
                        uint32_t uBitDepthChroma, uint32_t uWidth, uint32_t uHeight,
                        bool bMultiLayer);
void AL_HEVC_SetDeblockingParam(THevcPps *pPPS, bool bGdrOn, uint32_t eEncTools, uint32_t uPpsParam,
                                int8_t iBetaOffset, int8_t iTcOffset);

#ifdef __cplusplus
}
#endif

#endif
