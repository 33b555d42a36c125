/* The tables the hardware reads before a picture: the square-root lambdas by QP and picture type,
 * and the automatic QP control record at the start of the QP table. */
#ifndef ZERCAM_ALCODEC_LAMBDAS_H
#define ZERCAM_ALCODEC_LAMBDAS_H

#include <stdbool.h>
#include <stdint.h>

#include "al_enc_settings.h"

#ifdef __cplusplus
extern "C" {
#endif

/* 52 rows (QP 0 to 51) of 4 bytes: columns B, P, I and a fourth. */
#define AL_LAMBDA_TABLE_SIZE 208

/* The built-in tables of eLdaCtrlMode 0. */
extern const uint8_t AL_AVC_DEFAULT_LAMBDAS[AL_LAMBDA_TABLE_SIZE];
extern const uint8_t AL_HEVC_DEFAULT_LAMBDAS[AL_LAMBDA_TABLE_SIZE];

/* Writes the lambda table of a picture of type EPICTYPE (0 B, 1 P, 2 I) at PEP: 1 when the mode
 * writes tables, 0 for one that does not. PLOADEP1 is the table of mode 0x80. */
int AL_GetLambda(uint32_t eLdaCtrlMode, const uint8_t *pLoadEP1, int ePicType, int iTemporalId,
                 const TEncChanParam *pChParam, uint8_t *pEP, bool bNoQpScale);

/* The record at the start of the QP table. */
typedef struct {
	uint16_t uThreshold[6];
	uint8_t uDelta[6];
	uint8_t uMinQP;
	uint8_t uMaxQP;
} TAutoQpCtrl;

void AL_UpdateAutoQpCtrl(uint8_t *pQpCtrl, uint32_t uActivitySum, int iNumLcu, int iSliceQP,
                         int iMinQP, int iMaxQP, bool bFirst, bool bFlag2, bool bFlag3);

#ifdef __cplusplus
}
#endif

#endif
