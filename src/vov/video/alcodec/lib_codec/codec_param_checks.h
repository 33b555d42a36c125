/* The codec API's checks of the rate-control and GOP parameters it is given, judged against the
 * channel's settings. A value the library cannot encode prints a line and gives -1 (what was
 * adjusted before stays adjusted); a value it can take is adjusted in place, some with a warning.
 * The lines go to standard error. */
#ifndef ZERCAM_ALCODEC_CODEC_PARAM_CHECKS_H
#define ZERCAM_ALCODEC_CODEC_PARAM_CHECKS_H

#include <stdio.h>

#include "al_enc_settings.h"
#include "src/vov/video/alcodec/lib_common/fourcc.h"

#ifdef __cplusplus
extern "C" {
#endif

/* TSRCFOURCC is the format of the caller's frames. */
int ValidateRcParam(TEncSettings const *pSettings, TRCParam *pRCParam, TFourCC tSrcFourCC);
/* Makes both periods multiples of the frame rate; the caller's GOP length becomes the golden
 * reference frequency of the settings, and the IDR period the encoder's GOP length. */
int ValidateGopParam(TEncSettings *pSettings, TGopParam *pGopParam);

#ifdef __cplusplus
}

namespace alcodec {

/* The same checks, printing to POUT (nothing when NULL). */
int validate_rc_param(TEncSettings const &settings, TRCParam &rc, TFourCC tSrcFourCC, FILE *pOut);
int validate_gop_param(TEncSettings &settings, TGopParam &gop, FILE *pOut);

} // namespace alcodec
#endif

#endif
