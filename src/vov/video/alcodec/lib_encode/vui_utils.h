/* The VUI values both codecs derive alike from the settings: the sample aspect ratio, the HRD's
 * value/scale split, the reduction of timing fractions, and whether gradual refresh is on. */
#ifndef ZERCAM_ALCODEC_VUI_UTILS_H
#define ZERCAM_ALCODEC_VUI_UTILS_H

#include <stdbool.h>
#include <stdint.h>

#include "al_enc_settings.h"
#include "src/vov/video/alcodec/lib_bitstream/vui_param.h"

#ifdef __cplusplus
extern "C" {
#endif

/* EASPECTRATIO: 0 automatic, 1 square samples, 2 a 4:3 display, 3 a 16:9 display, 4 none; any
 * other a 1:1 display. */
void AL_UpdateAspectRatio(TVuiParam *pVuiParam, uint32_t uWidth, uint32_t uHeight,
                          uint32_t eAspectRatio);
/* Splits *PVALUE into value_minus1 (left in *PVALUE) and a scale of up to 15 trailing zero bits.
 * A value of 0, too small to signal, becomes value_minus1 0 with scale 0. */
void ComputeHrdScale(uint32_t *pValue, uint8_t *pScale);
/* Divides both terms by their common primes up to 23; a zero term is left as it is. */
void ReduceFraction(uint32_t *pN, uint32_t *pD);
bool IsGdrOn(const TEncSettings *pSettings);

#ifdef __cplusplus
}
#endif

#endif
