/* The high-level-syntax defaults the codecs' channel set-up shares: CABAC init signalling, the
 * motion-search ranges and the rate-control QP bounds with the initial QP chosen from the bit
 * budget per pixel. */
#ifndef ZERCAM_ALCODEC_COM_ENCODER_H
#define ZERCAM_ALCODEC_COM_ENCODER_H

#include <stdbool.h>
#include <stdint.h>

#include "al_enc_settings.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Rows of the initial-QP table. */
#define AL_INITIAL_QP_ROW_AVC 0
#define AL_INITIAL_QP_ROW_HEVC 1

void SetCabacInitFlag(TEncChanParam *pChParam);
/* Negative search ranges take these: [1][0] X1, [1][1] Y1, [0][0] X0, [0][1] Y0. */
void SetDefaultMeRange(int iX1, int iY1, int iX0, int iY0, TEncChanParam *pChParam);
/* ICB and ICR are the chroma QP offsets that bound the QP range; IINTRADELTA is added for an
 * intra-only GOP. A zero frame rate or picture size leaves the initial QP to the bounds. */
void SetDefaultRateCtrlQp(int iCbOffset, int iCrOffset, int iTableRow, int iIntraDelta,
                          TEncChanParam *pChParam);
bool HasInitialQp(const TEncChanParam *pChParam);

#ifdef __cplusplus
}
#endif

#endif
