/* The rate control's side of the hardware rate control and of the statistics a picture reports:
 * the EP3 buffers and the per-core records the channel manager copies into each slice's
 * rate-control sub-record, and the statistics entries of a picture's status. */
#ifndef ZERCAM_ALCODEC_HW_RATE_CTRL_H
#define ZERCAM_ALCODEC_HW_RATE_CTRL_H

#include <stdint.h>

#include "al_enc_settings.h"
#include "src/vov/video/alcodec/lib_common_enc/enc_hw_status.h"
#include "src/vov/video/alcodec/lib_common_enc/rate_ctrl_stats.h"
#include "src/vov/video/alcodec/lib_scheduler_enc/enc_slice_param.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Word of an EP3 buffer that carries the hardware rate-control word from picture to picture. */
#define AL_EP3_HW_RC_WORD 1280

/* What the rate control sets up for one core. */
typedef struct {
	/* The sub-record of I pictures, then of the others. */
	TSliceRcParam tPict[2];
	/* Read for the neighbour flags: below 2, the core's neighbour shares its rows. */
	uint16_t uNeighbourValue;
	/* What the initialiser was given, so that a parameter change recomputes alike. */
	uint16_t uLcuPerRow;
	uint16_t uLcuRows;
	uint16_t uMaxLcuBits;
	uint32_t uPictureShare;
} THwRcCoreParam;

/* Clears the EP3 buffer INDEX (0 to 2) of a channel of NUMCORE cores: AL_GetAllocSizeEP3 bytes,
 * the hardware rate-control word 0. */
void InitHwRateCtrlEP3(const TRCParam *pRCParam, const TGopParam *pGopParam, int iNumCore,
                       int iIndex, uint8_t *pEP3);
/* A core's record for a picture of WIDTH x HEIGHT in LCUs of LCUSIZE pixels, at most MAXLCUBITS
 * bits per LCU, the core covering TILEWIDTH LCU columns. */
void InitHwRateCtrlParam(THwRcCoreParam *pCore, const TRCParam *pRCParam,
                         const TGopParam *pGopParam, uint16_t uWidth, uint16_t uHeight,
                         uint8_t uLcuSize, uint16_t uMaxLcuBits, uint16_t uTileWidth);
/* The record after a parameter change; a TRCParam without rates keeps it. */
void UpdateHwRateCtrlParam(THwRcCoreParam *pCore, const TRCParam *pRCParam,
                           const TGopParam *pGopParam);
/* The statistics entries of a picture from its hardware status and its stream bytes. */
void AL_RateCtrl_WriteStatistics(const TEncHwStatus *pStatus, TRateCtrlStats *pStats);

#ifdef __cplusplus
}
#endif

#endif
