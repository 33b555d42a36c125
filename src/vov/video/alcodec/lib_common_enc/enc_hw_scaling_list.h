/* The scaling-list table the encoder hardware reads 256 bytes into a channel's EP1 buffer: the
 * lists, then the quantisation values of each QP modulo 6, as 32-bit little-endian words in the
 * hardware's order of positions. */
#ifndef ZERCAM_ALCODEC_ENC_HW_SCALING_LIST_H
#define ZERCAM_ALCODEC_ENC_HW_SCALING_LIST_H

#include <stdint.h>

#include "src/vov/video/alcodec/lib_common_enc/lambda_file.h"
#include "src/vov/video/alcodec/lib_common_enc/quant_matrices.h"

#ifdef __cplusplus
extern "C" {
#endif

#define AL_EP1_SCALING_LIST_OFFSET 256
#define AL_AVC_HW_SCALING_LIST_WORDS 1400
#define AL_HEVC_HW_SCALING_LIST_WORDS 6312

/* Writes the table and raises AL_EP1_TABLES_PRESENT; the buffer must hold it. */
void AVC_BuildHwScalingList(const TScalingLists *pLists, TBufferEP *pEP);
void HEVC_BuildHwScalingList(const TScalingLists *pLists, const uint8_t pDcCoeff[8],
                             TBufferEP *pEP);

/* PBUF must be 2-byte aligned. */
void AL_AVC_WriteEncHwScalingList(const TScalingLists *pLists, const TQuantMatrices *pQuant,
                                  uint8_t *pBuf);
void AL_HEVC_WriteEncHwScalingList(const TScalingLists *pLists, const uint8_t pDcCoeff[8],
                                   const TQuantMatrices *pQuant, uint8_t *pBuf);

/* COUNT list bytes, taken in ORDER, four to a word with the first in the low byte. */
void WriteListWords(const uint8_t *pList, const uint8_t *pOrder, int iCount, uint8_t **ppCursor);
/* GROUPS x 4 values taken in ORDER, one word each. */
void WriteQuantWords(uint8_t **ppCursor, const uint32_t *pValues, int iGroups,
                     const uint8_t *pOrder);

#ifdef __cplusplus
}
#endif

#endif
