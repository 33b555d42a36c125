// Turning queued sources into prepared pictures: the frame request of each source, the choice of
// the picture the GOP manager codes next, and the buffers it needs (reconstruction, intermediate
// buffer, stream space, references), all taken or none.
#include <algorithm>
#include <cstring>

#include "src/vov/video/alcodec/lib_common_enc/enc_buffers.h"
#include "src/vov/video/alcodec/lib_rtos/rtos_assert.h"
#include "src/vov/video/alcodec/lib_rtos/rtos_lock.h"
#include "src/vov/video/alcodec/lib_scheduler_enc/channel_ctx.h"
#include "src/vov/video/alcodec/lib_scheduler_enc/channel_hw_rc.h"
#include "src/vov/video/alcodec/lib_scheduler_enc/channel_queues.h"
#include "src/vov/video/alcodec/lib_scheduler_enc/channel_rebuild.h"
#include "src/vov/video/alcodec/lib_scheduler_enc/channel_skip.h"
#include "src/vov/video/alcodec/lib_scheduler_enc/channel_srd.h"
#include "src/vov/video/alcodec/lib_scheduler_enc/channel_subframe.h"
#include "src/vov/video/alcodec/lib_scheduler_enc/channel_two_step.h"
#include "src/vov/video/alcodec/lib_scheduler_enc/lambdas.h"

namespace {

using alcodec::RtosLock;

constexpr uint32_t kOptLambda = 4;
constexpr uint32_t kOptCompressed = 0x20;

bool is_jpeg(const TChannelCtx *ctx)
{
	return AL_GET_CODEC(ctx->tChanParam.eProfile) == AL_CODEC_JPEG;
}

TStreamMngr *stream_mngr(TChannelCtx *ctx)
{
	return ctx->pSharedStreamMngr ? ctx->pSharedStreamMngr : ctx->pStreamMngr;
}

void next_picture(TChannelCtx *ctx, TFrameRequest *req)
{
	RtosLock lock(ctx->tGopMngr.Mutex);
	ctx->tGopMngr.pOps->pfnGetNextPicture(&ctx->tGopMngr, &req->tPic);
}

bool src_ready(TChannelCtx *ctx, const TFrameRequest *req)
{
	return AL_SrcReorder_IsSrcReady(&ctx->tSrcReorder, req->tPic.tInfo.uSrcOrder);
}

// Takes waiting sources, applying the changes that come with each, until the GOP manager's
// picture has its source. False when it has not arrived yet.
bool bring_source(TChannelCtx *ctx, TFrameRequest *req)
{
	while (!src_ready(ctx, req)) {
		int d = AL_SrcReorder_GetReadyCount(&ctx->tSrcReorder);
		if (AL_SrcReorder_IsEndOfStream(&ctx->tSrcReorder)) {
			if (ctx->bEosToldGop)
				return false;
			ctx->bEosToldGop = 1;
			{
				RtosLock lock(ctx->tGopMngr.Mutex);
				ctx->tGopMngr.pOps->pfnRestartAfter(&ctx->tGopMngr, d);
			}
			next_picture(ctx, req);
			continue;
		}
		TEncRequestInfo *pReq = AL_SrcReorder_PromoteNext(&ctx->tSrcReorder);
		if (!pReq)
			return false;
		AL_ChannelMngr_ApplyParamChange(&ctx->tRateCtrl, &ctx->tGopMngr, &ctx->tChanParam,
		                                pReq);
		if (pReq->uFlags & AL_REQ_PARAM_CHANGE)
			alcodec::hw_rc_param_change(ctx);
		AL_ChannelMngr_ApplyGopEvents(&ctx->tGopMngr, pReq, d);
		AL_ChannelMngr_ApplyGlobalMotion(&ctx->tGmvRing, pReq);
		next_picture(ctx, req);
	}
	return true;
}

void choose_refs(TChannelCtx *ctx, TFrameRequest *req)
{
	TAvailRefs avail{};
	AL_RefMngr_GetAvailRef(&ctx->tRefMngr, &req->tPic.tInfo, &avail);
	TRefPicSet set{};
	{
		RtosLock lock(ctx->tGopMngr.Mutex);
		ctx->tGopMngr.pOps->pfnSelectRefs(&ctx->tGopMngr, &req->tPic, &avail, &req->tRefs,
		                                  &set);
	}
	req->uNumRef = uint8_t(set.tRef.iNum + set.tLongTerm.iNum);
	if (AL_GET_CODEC(ctx->tChanParam.eProfile) == AL_CODEC_HEVC)
		AL_RefMngr_UpdateDPB(&ctx->tRefMngr, &set);
	else
		req->tRefs.iMMCORemoveFrameNum =
		        AL_DPB_AVC_CheckMMCO(&ctx->tRefMngr.tDpb, &req->tPic.tInfo, &set);
}

// The GOP manager's next picture with its source, committed. False when it cannot be chosen yet.
bool choose_picture(TChannelCtx *ctx, TFrameRequest *req)
{
	next_picture(ctx, req);
	if (req->tPic.tInfo.eType != AL_PICT_TYPE_REPEAT) {
		if (!bring_source(ctx, req))
			return false;
	} else if (!src_ready(ctx, req)) {
		return false;
	}
	uint32_t order = req->tPic.tInfo.uSrcOrder;
	TEncRequestInfo *pReq = nullptr;
	if (!(req->tPic.tInfo.uFlags & AL_PICT_INFO_NO_SOURCE) &&
	    req->tPic.tInfo.eType != AL_PICT_TYPE_REPEAT)
		pReq = AL_SrcReorder_GetReadyCommand(&ctx->tSrcReorder, order);
	if (pReq && (pReq->uFlags & AL_REQ_INPUT_RESOLUTION) &&
	    !alcodec::change_resolution(ctx, pReq)) {
		ctx->bResChangeWait = 1;
		return false;
	}
	ctx->bResChangeWait = 0;
	if (req->tPic.tInfo.eType != AL_PICT_TYPE_REPEAT)
		AL_SrcReorder_MarkSrcBufferAsUsed(&ctx->tSrcReorder, order);
	{
		RtosLock lock(ctx->tGopMngr.Mutex);
		if (req->tPic.tInfo.eType == AL_PICT_TYPE_I && ctx->tChanParam.tGopParam.bLTRC)
			ctx->tGopMngr.pOps->pfnSetLongTerm(&ctx->tGopMngr);
	}
	if (pReq)
		AL_ChannelMngr_ApplyPictureRequest(&ctx->tGopMngr, &ctx->tSavedOffsets, pReq,
		                                   &req->tPic);
	{
		RtosLock lock(ctx->tGopMngr.Mutex);
		ctx->tGopMngr.pOps->pfnCommitPicture(&ctx->tGopMngr, &req->tPic);
	}
	if (!is_jpeg(ctx))
		choose_refs(ctx, req);
	req->bPicTaken = 1;
	return true;
}

// A stream buffer taken for a picture, its last bytes kept for the part table.
void take_stream(const TChannelCtx *ctx, const TStreamBufEntry &entry, TStreamInfo &s)
{
	s.tEntry = entry;
	s.uTag1 = entry.hHandle;
	s.uTag2 = entry.uUser;
	s.pVirtAddr = entry.pVirtAddr;
	s.uPhysAddr = entry.uPhysAddr;
	s.iMaxSize = int32_t(entry.uSize - ctx->uStreamPartReserve);
	s.iStreamPartOffset = s.iMaxSize;
	s.iOffset = s.iCurOffset = int32_t(entry.uOffset);
	s.pMeta = entry.pMeta;
	AL_Assert(s.iStreamPartOffset % 4 == 0);
	AL_Assert(s.iOffset < s.iStreamPartOffset);
}

// Taken in reverse to the front of the manager: they are taken next in the order they came.
void give_back_streams(TChannelCtx *ctx, const TFrameRequest *req, int count)
{
	for (int k = count - 1; k >= 0; k--)
		AL_StreamMngr_GiveBackBuffer(stream_mngr(ctx),
		                             &alcodec::slice_stream(req, k).tEntry);
}

// One stream buffer per picture, or one per slice with sub-frame latency: all or none.
bool reserve_stream(TChannelCtx *ctx, TFrameRequest *req)
{
	if (req->bHasStream)
		return true;
	int count = alcodec::stream_buffers_per_picture(ctx);
	req->bStreamPerSlice = alcodec::subframe(ctx);
	for (int k = 0; k < count; k++) {
		TStreamBufEntry entry;
		if (!AL_StreamMngr_GetBuffer(stream_mngr(ctx), &entry)) {
			give_back_streams(ctx, req, k);
			return false;
		}
		take_stream(ctx, entry,
		            req->bStreamPerSlice ? req->tSliceStreams[k] : req->tStream);
	}
	if (req->bStreamPerSlice)
		req->tStream = req->tSliceStreams[0];
	req->bHasStream = true;
	return true;
}

void set_buf(TSliceBufDesc &desc, uint32_t luma, uint32_t chroma)
{
	desc.uPhysAddr = luma;
	desc.uPhysAddrC = chroma;
}

void take_ref(TChannelCtx *ctx, uint8_t &id, int32_t poc)
{
	id = AL_RefMngr_GetRefBufIdFromPOC(&ctx->tRefMngr, poc);
	if (id != uNUL)
		AL_RefMngr_IncrementBufID(&ctx->tRefMngr, id);
}

void fill_refs(TChannelCtx *ctx, TFrameRequest *req)
{
	uint8_t *mv = nullptr;
	AL_RefMngr_GetMvBufAddr(&ctx->tRefMngr, req->uRecId, &mv);
	AL_RefMngr_GetRefInfo(&ctx->tRefMngr, ctx->tChanParam.eProfile, &req->tPic.tInfo,
	                      &req->tRefs, reinterpret_cast<int32_t *>(mv));
	req->uL0Id = req->uL1Id = req->uColId = uNUL;
	if (req->tPic.tInfo.eType == AL_PICT_TYPE_I)
		return;
	if (req->tRefs.uNumRefIdxL0)
		take_ref(ctx, req->uL0Id, req->tRefs.RefPic[AL_REF_ENTRY_L0].iPOC);
	if (req->tRefs.uNumRefIdxL1 ||
	    req->tRefs.RefPic[AL_REF_ENTRY_L1].eRefMode != AL_REF_MODE_NONE)
		take_ref(ctx, req->uL1Id, req->tRefs.RefPic[AL_REF_ENTRY_L1].iPOC);
	take_ref(ctx, req->uColId, req->tRefs.RefPic[AL_REF_ENTRY_COL].iPOC);
}

// Everything the launch reads, gathered while the channel mutex is held.
void fill_request(TChannelCtx *ctx, TFrameRequest *req)
{
	TSourceRecord *src =
	        AL_SrcReorder_GetSrcBuffer(&ctx->tSrcReorder, req->tPic.tInfo.uSrcOrder);
	req->tSrc = src->tAddrs;
	req->tFrameInfo = src->tFrameInfo;
	uint8_t *ep2 = nullptr;
	uint32_t ep2Phys = AL_IntermMngr_GetEP2Location(&ctx->tIntermMngr, req->pInterm, &ep2);
	if (!req->tSrc.uPhysAddrQpTable) {
		req->tSrc.uPhysAddrQpTable = ep2Phys;
		req->tSrc.pVirtAddrQpTable = ep2;
	}
	req->pQpTable = req->tSrc.pVirtAddrQpTable;
	uint8_t *ep1 = nullptr;
	uint32_t ep1Phys = AL_IntermMngr_GetEP1Location(&ctx->tIntermMngr, req->pInterm, &ep1);
	set_buf(req->tBufs[0], req->tSrc.uPhysAddrY, req->tSrc.uPhysAddrUV);
	set_buf(req->tBufs[AL_SLICE_BUF_SRC_MAP], req->tSrc.uPhysAddrMapY,
	        req->tSrc.uPhysAddrMapUV);
	set_buf(req->tBufs[2], ep1Phys, 0);
	if ((ctx->tChanParam.eEncOptions & kOptLambda) &&
	    req->tPic.tInfo.eType != AL_PICT_TYPE_REPEAT)
		AL_GetLambda(ctx->tChanParam.eLdaCtrlMode, ctx->pEP1Template, req->tPic.tInfo.eType,
		             req->tPic.uTempId, &ctx->tChanParam, ep1,
		             (req->tPic.tInfo.uFlags >> 7) & 1);
	if (alcodec::two_step(req))
		alcodec::take_handover_areas(ctx, req);
	req->uSizeTablePhys = AL_IntermMngr_GetSliceTableLocation(&ctx->tIntermMngr, req->pInterm,
	                                                          &req->pSizeTable);
	if (!is_jpeg(ctx)) {
		fill_refs(ctx, req);
		if (ctx->tChanParam.eEncOptions & kOptCompressed)
			set_buf(req->tBufs[AL_SLICE_BUF_REC_MAP], 0,
			        AL_RefMngr_GetMapBufAddr(&ctx->tRefMngr, req->uRecId));
	}
	alcodec::hw_rc_prepare(ctx, req);
	alcodec::srd_prepare(ctx, req);
	req->bIdrToggle = ctx->bIdrToggle;
	if (req->tPic.tInfo.uFlags & AL_PICT_INFO_IS_IDR) {
		alcodec::forget_skips(ctx);
		ctx->tChanParam.iBetaOffset = ctx->tSavedOffsets.iBetaOffset;
		ctx->tChanParam.iTcOffset = ctx->tSavedOffsets.iTcOffset;
	}
	ctx->iFramesPrepared++;
	req->bPrepared = 1;
	req->uFrameId = ctx->uNextFrameId++;
}

// Releases what this call took when a later resource is missing.
struct Taken {
	bool rec = false;
	bool interm = false;
	bool stream = false;
};

void give_back(TChannelCtx *ctx, TFrameRequest *req, const Taken &taken)
{
	if (taken.stream) {
		give_back_streams(ctx, req, alcodec::stream_buffers_per_picture(ctx));
		req->bHasStream = false;
	}
	if (taken.interm) {
		AL_IntermMngr_ReleaseBufferBack(&ctx->tIntermMngr, req->pInterm);
		req->pInterm = nullptr;
	}
	if (taken.rec) {
		AL_RefMngr_ReleaseBufID(&ctx->tRefMngr, req->uRecId);
		req->uRecId = uNUL;
	}
}

bool gather(TChannelCtx *ctx, TFrameRequest *req)
{
	Taken taken;
	std::memcpy(req->tSteps, ctx->tStepTemplates, sizeof(req->tSteps));
	req->iNumSteps = ctx->iNumSteps;
	if (alcodec::subframe(ctx))
		alcodec::expect_slice_ends(ctx, req);
	req->uRecId = uNUL;
	if (!is_jpeg(ctx)) {
		req->uRecId = AL_RefMngr_GetNewBufID(&ctx->tRefMngr);
		if (req->uRecId == uNUL)
			return false;
		taken.rec = true;
	}
	req->pInterm = AL_IntermMngr_GetBuffer(&ctx->tIntermMngr);
	if (!req->pInterm) {
		give_back(ctx, req, taken);
		return false;
	}
	taken.interm = true;
	taken.stream = !req->bHasStream;
	if (!reserve_stream(ctx, req)) {
		taken.stream = false;
		give_back(ctx, req, taken);
		return false;
	}
	return true;
}

void add_pairs(const TChannelCtx *ctx, const TFrameRequest *req, TCoreSetupList *list)
{
	const TCoreSetupList &cores = req->tSteps[req->iCurStep].tCores;
	for (int i = 0; i < cores.iCount; i++)
		CoreSetupList_Add(list, cores.tStages[i].iCore + ctx->uFirstCore,
		                  cores.tStages[i].iStage);
}

// Every picture in flight and every output not yet delivered holds an output record; with
// sub-frame latency a picture holds as many as one end interrupt can queue before the scheduler
// delivers them.
bool outputs_left(const TChannelCtx *ctx)
{
	int inFlight = ctx->iFramesPrepared - ctx->iFramesOutput;
	return inFlight * alcodec::outputs_per_end(ctx) + AL_CHANNEL_QUEUE_SIZE -
	               alcodec::free_outputs(ctx) <
	       AL_CHANNEL_QUEUE_SIZE;
}

// The front request of Q-wait1 once chosen and prepared; null when it cannot be.
TFrameRequest *prepare_front(TChannelCtx *ctx)
{
	for (;;) {
		TFrameRequest *req = alcodec::queue_front(ctx->tWait[0]);
		if (!req)
			return nullptr;
		if (req->bPrepared)
			return req;
		if (!req->bPicTaken) {
			bool eos = AL_SrcReorder_IsEndOfStream(&ctx->tSrcReorder) &&
			           AL_SrcReorder_GetReadyCount(&ctx->tSrcReorder) == 0;
			if (eos) {
				ctx->bEndOfStream = 1;
				alcodec::queue_pop(ctx->tWait[0]);
				req->bInUse = 0;
				continue;
			}
			if (!choose_picture(ctx, req))
				return nullptr;
		}
		if (!outputs_left(ctx) || !gather(ctx, req))
			return nullptr;
		fill_request(ctx, req);
		if (req->tPic.tInfo.eType == AL_PICT_TYPE_REPEAT) {
			TFrameRequest *fresh = alcodec::take_request(ctx);
			if (fresh) {
				GetNextCmdList(&ctx->tCmdListRing, &fresh->tCmdList);
				alcodec::queue_push(ctx->tWait[0], fresh);
			}
		}
		return req;
	}
}

} // namespace

extern "C" {

bool AL_ChannelMngr_EncodeOneFrame(TChannelCtx *pCtx, const TEncFrameInfo *pFrameInfo,
                                   const TEncRequestInfo *pRequestInfo,
                                   const TSrcBufAddrs *pBufAddrs)
{
	RtosLock lock(pCtx->Mutex);
	if (pCtx->bEndOfStream)
		return false;
	bool eos = !pFrameInfo || !pRequestInfo || !pBufAddrs;
	if (!eos) {
		TFrameRequest *req = alcodec::take_request(pCtx);
		if (!req)
			return false;
		GetNextCmdList(&pCtx->tCmdListRing, &req->tCmdList);
		alcodec::queue_push(pCtx->tWait[0], req);
		TSourceRecord src{};
		src.tAddrs = *pBufAddrs;
		src.tFrameInfo = *pFrameInfo;
		src.tRequest = *pRequestInfo;
		AL_SrcReorder_AddSrcBuffer(&pCtx->tSrcReorder, &src);
		return true;
	}
	// The end of the stream needs a request of its own to be noticed by the preparation.
	TFrameRequest *req = alcodec::take_request(pCtx);
	if (!req)
		return false;
	alcodec::queue_push(pCtx->tWait[0], req);
	AL_SrcReorder_AddSrcBuffer(&pCtx->tSrcReorder, nullptr);
	return true;
}

void AL_ChannelMngr_PrepareStep(TChannelCtx *pCtx, TCoreSetupList *pCoreList)
{
	if (pCtx->bDestroy)
		return;
	RtosLock lock(pCtx->Mutex);
	TFrameRequest *req = prepare_front(pCtx);
	if (req)
		add_pairs(pCtx, req, pCoreList);
	// A picture's second step goes with the next picture's first, or alone when that one
	// cannot start: it may wait for buffers only this picture's output gives back.
	TFrameRequest *second = alcodec::queue_front(pCtx->tWait[1]);
	if (second)
		add_pairs(pCtx, second, pCoreList);
}

} // extern "C"
