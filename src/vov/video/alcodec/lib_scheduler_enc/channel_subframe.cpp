#include "src/vov/video/alcodec/lib_scheduler_enc/channel_subframe.h"

#include <algorithm>

#include "src/vov/video/alcodec/lib_scheduler_enc/channel_two_step.h"

namespace alcodec {

namespace {

int num_core(const TChannelCtx *ctx)
{
	return ctx->tChanParam.uNumCore;
}

// The first slice core CORE has not ended yet, from its count of ended slices: in two steps
// core c writes slices c, c + n, c + 2n ...; in one step every core codes a part of every slice.
int findCurCoreSlice(const TFrameRequest *req, int core, int n)
{
	if (two_step(req))
		return core + req->uSliceEnds[core] * n;
	return req->uSliceEnds[core];
}

bool slice_ended(const TChannelCtx *ctx, const TFrameRequest *req, int k)
{
	int n = num_core(ctx);
	if (two_step(req))
		return findCurCoreSlice(req, k % n, n) > k;
	for (int c = 0; c < n; c++)
		if (findCurCoreSlice(req, c, n) <= k)
			return false;
	return true;
}

} // namespace

bool subframe(const TChannelCtx *pCtx)
{
	return pCtx->tChanParam.bSubframeLatency &&
	       AL_GET_CODEC(pCtx->tChanParam.eProfile) != AL_CODEC_JPEG;
}

int stream_buffers_per_picture(const TChannelCtx *pCtx)
{
	return subframe(pCtx) ? pCtx->tChanParam.uNumSlices : 1;
}

const TStreamInfo &slice_stream(const TFrameRequest *pReq, int iSlice)
{
	return pReq->bStreamPerSlice ? pReq->tSliceStreams[iSlice] : pReq->tStream;
}

int outputs_per_end(const TChannelCtx *pCtx)
{
	return subframe(pCtx) ? std::min<int>(num_core(pCtx), pCtx->tChanParam.uNumSlices) : 1;
}

void expect_slice_ends(const TChannelCtx *pCtx, TFrameRequest *pReq)
{
	TCoreSetup &last = pReq->tSteps[pReq->iNumSteps - 1];
	int slices = pCtx->tChanParam.uNumSlices;
	if (two_step(pReq))
		last.iNumCoreSlot1 = slices;
	else
		last.iNumCoreSlot0 = num_core(pCtx) * slices;
}

void end_slice(const TChannelCtx *pCtx, TFrameRequest *pReq, int iCore, int *pFirst, int *pEnd)
{
	int slices = pCtx->tChanParam.uNumSlices;
	int next = pReq->uNextSlice;
	// An end beyond the core's share of slices names no slice of this picture.
	if (iCore >= 0 && iCore < num_core(pCtx) && pReq->uSliceEnds[iCore] < slices)
		pReq->uSliceEnds[iCore]++;
	int end = next;
	while (end < slices && slice_ended(pCtx, pReq, end))
		end++;
	pReq->uNextSlice = uint16_t(end);
	*pFirst = next;
	*pEnd = end;
}

} // namespace alcodec
