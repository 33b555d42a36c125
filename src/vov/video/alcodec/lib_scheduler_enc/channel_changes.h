/* The change requests that travel with a source picture, applied by the channel manager to the
 * channel members they touch: when the source is taken (parameters, GOP events, motion hints)
 * and when it becomes the chosen picture's source (long-term use, intra, QP, loop filter). */
#ifndef ZERCAM_ALCODEC_CHANNEL_CHANGES_H
#define ZERCAM_ALCODEC_CHANNEL_CHANGES_H

#include <stdint.h>

#include "al_enc_request.h"
#include "src/vov/video/alcodec/lib_common_enc/picture_info.h"
#include "src/vov/video/alcodec/lib_scheduler_enc/gmv_ring.h"
#include "src/vov/video/alcodec/lib_scheduler_enc/gop_mngr.h"
#include "src/vov/video/alcodec/lib_scheduler_enc/rate_ctrl.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Deblocking offsets that the slice parameters use from the next picture on. */
typedef struct {
	int8_t iBetaOffset;
	int8_t iTcOffset;
} TDeblockOffsets;

/* 0x10: the new rate-control and GOP parameters reach both contexts, then replace the
 * channel's own copies in PCHPARAM. */
void AL_ChannelMngr_ApplyParamChange(TRateCtrl *pRateCtrl, TGopMngr *pGopMngr,
                                     TEncChanParam *pChParam, const TEncRequestInfo *pReq);
/* 0x1 and 0x8; D: the ready sources before this one was taken. */
void AL_ChannelMngr_ApplyGopEvents(TGopMngr *pGopMngr, const TEncRequestInfo *pReq, int32_t iD);
/* 0x20. */
void AL_ChannelMngr_ApplyGlobalMotion(TGmvRing *pRing, const TEncRequestInfo *pReq);
/* 0x2, 0x4, 0x80, 0x100 and 0x400. */
void AL_ChannelMngr_ApplyPictureRequest(TGopMngr *pGopMngr, TDeblockOffsets *pSavedOffsets,
                                        const TEncRequestInfo *pReq,
                                        TPictureInfoExt *pFrameRequest);

#ifdef __cplusplus
}
#endif

#endif
