/*
 * Applies the change requests carried by a source picture, each only when its flag is set. Calls
 * into the rate control and the GOP manager go through their operation tables under the mutex of
 * the object concerned. Motion hints go to their ring, while QP and deblocking changes are stored
 * for later use.
 */
#include "src/vov/video/alcodec/lib_scheduler_enc/channel_changes.h"

#include <algorithm>
#include <cstdint>
#include <utility>

#include "src/vov/video/alcodec/lib_rtos/rtos_lock.h"

using alcodec::RtosLock;

extern "C" {

void AL_ChannelMngr_ApplyParamChange(TRateCtrl *pRateCtrl, TGopMngr *pGopMngr,
                                     TEncChanParam *pChParam, const TEncRequestInfo *pReq)
{
	if (!(pReq->uFlags & AL_REQ_PARAM_CHANGE))
		return;
	{
		RtosLock lock(pRateCtrl->Mutex);
		pRateCtrl->pOps->pfnSetParam(pRateCtrl, &pReq->RCParam, &pReq->GopParam);
	}
	{
		// The GOP manager's own mutex, so that a change never races a picture's choice even
		// where no channel mutex is held around both.
		RtosLock lock(pGopMngr->Mutex);
		pGopMngr->pOps->pfnSetParam(pGopMngr, &pReq->GopParam,
		                            AL_GET_CODEC(pChParam->eProfile));
	}
	// The channel's copies follow once both contexts have taken the new parameters; these two
	// writes are outside both locks.
	pChParam->tGopParam = pReq->GopParam;
	pChParam->tRCParam = pReq->RCParam;
}

void AL_ChannelMngr_ApplyGopEvents(TGopMngr *pGopMngr, const TEncRequestInfo *pReq, int32_t iD)
{
	if (!(pReq->uFlags & (AL_REQ_GOP_EVENT_AHEAD | AL_REQ_RESTART_GOP)))
		return;
	RtosLock lock(pGopMngr->Mutex);
	if (pReq->uFlags & AL_REQ_GOP_EVENT_AHEAD) {
		// The sum is made in 64 bits and clamped, so it cannot wrap: 3 ready sources and a value
		// of -5 give 0.
		int64_t iAhead = std::clamp<int64_t>(int64_t(iD) + pReq->iValue, 0, INT32_MAX);
		pGopMngr->pOps->pfnIntraAt(pGopMngr, int32_t(iAhead));
	}
	if (pReq->uFlags & AL_REQ_RESTART_GOP)
		pGopMngr->pOps->pfnRestartAfter(pGopMngr, iD);
}

void AL_ChannelMngr_ApplyGlobalMotion(TGmvRing *pRing, const TEncRequestInfo *pReq)
{
	if (pReq->uFlags & AL_REQ_GLOBAL_MOTION)
		AL_GmvRing_Add(pRing, int32_t(pReq->uGmPicNum), pReq->iGmX, pReq->iGmY);
}

void AL_ChannelMngr_ApplyPictureRequest(TGopMngr *pGopMngr, TDeblockOffsets *pSavedOffsets,
                                        const TEncRequestInfo *pReq, TPictureInfoExt *pFrameRequest)
{
	const TGopMngrOps &ops = *pGopMngr->pOps;
	// Requests set together run in table order: setting the long-term picture, using it, then the
	// intra request. The mutex is taken anew for each.
	const std::pair<uint32_t, void (*)(TGopMngr *)> gop_requests[] = {
	        {AL_REQ_LONG_TERM_2, ops.pfnSetLongTerm},
	        {AL_REQ_LONG_TERM_4, ops.pfnUseLongTerm},
	        {AL_REQ_GOP_EVENT, ops.pfnIntraAfterChosen},
	};
	for (auto [uFlag, pfn] : gop_requests) {
		if (pReq->uFlags & uFlag) {
			RtosLock lock(pGopMngr->Mutex);
			pfn(pGopMngr);
		}
	}
	if (pReq->uFlags & AL_REQ_SET_QP) {
		pFrameRequest->bForceQp = 1;
		// Only the low byte is kept, so -1 is stored as 255.
		pFrameRequest->uForcedQp = uint8_t(pReq->iQP & 0xFF);
	}
	// Without the flag, the offsets saved by an earlier request stay in force.
	if (pReq->uFlags & AL_REQ_LOOP_FILTER_OFFSETS)
		*pSavedOffsets = {pReq->iBetaOffset, pReq->iTcOffset};
}
}
