// A new input resolution: the channel's size, core count, core set-up, tiles, motion limits,
// reference size, rate control and skipped picture follow it, once the pictures of the old size
// are done.
#include <algorithm>
#include <cstdio>
#include <cstring>

#include "src/vov/video/alcodec/lib_rtos/rtos_lock.h"
#include "src/vov/video/alcodec/lib_scheduler_enc/channel_hw_rc.h"
#include "src/vov/video/alcodec/lib_scheduler_enc/channel_rebuild.h"
#include "src/vov/video/alcodec/lib_scheduler_enc/core_budget.h"

namespace {

using alcodec::RtosLock;

bool in_flight(const TChannelCtx *ctx)
{
	return ctx->iFramesPrepared != ctx->iFramesOutput;
}

// The buffers the channel was given were sized at its creation: a larger picture, in either
// direction, would be written past them; so would more command blocks than its ring holds.
bool fits_buffers(const TChannelCtx *ctx, const TEncChanParam &p)
{
	return p.uEncWidth && p.uEncHeight && p.uEncWidth <= ctx->uCreatedWidth &&
	       p.uEncHeight <= ctx->uCreatedHeight &&
	       uint32_t(p.uNumSlices) * p.uNumCore <= ctx->uCreatedBlocks;
}

void set_core_setup(TChannelCtx *ctx)
{
	const TEncChanParam &p = ctx->tChanParam;
	AL_PFN_CoreSetup setup;
	if (AL_GET_CODEC(p.eProfile) == AL_CODEC_AVC && p.uNumCore >= 2)
		AL_GetTwoStageCoreSetup(&setup);
	else
		AL_GetSingleStageCoreSetup(&setup);
	std::memset(ctx->tStepTemplates, 0, sizeof(ctx->tStepTemplates));
	ctx->iNumSteps = setup(&ctx->tChanParam, ctx->tStepTemplates);
}

} // namespace

extern "C" void AL_ChannelMngr_UpdateNumCore(TChannelCtx *pCtx)
{
	TEncChanParam &p = pCtx->tChanParam;
	TCoreBudget budget;
	AL_CoreBudget_InitCodec(&budget, pCtx->iClock, AL_GET_CODEC(p.eProfile));
	int required = AL_CoreBudget_GetNumCore(&budget, &p);
	uint64_t load = AL_CoreBudget_GetLoad(&budget, p.eEncOptions, p.uEncWidth, p.uEncHeight,
	                                      p.tRCParam.uFrameRate, p.tRCParam.uClkRatio);
	uint64_t reserved = std::max<uint8_t>(pCtx->uNumCoreReserved, 1);
	uint64_t per = std::max<uint64_t>(pCtx->uLoad / reserved, 1);
	uint64_t wanted =
	        std::max<uint64_t>((load + per - 1) / per, uint64_t(std::max(required, 1)));
	p.uNumCore = uint8_t(std::min(reserved, wanted));
}

bool alcodec::change_resolution(TChannelCtx *ctx, const TEncRequestInfo *req)
{
	if (in_flight(ctx))
		return false;
	TEncChanParam old = ctx->tChanParam;
	TEncChanParam &p = ctx->tChanParam;
	p.uEncWidth = uint16_t(std::min<uint32_t>(req->uNewWidth, UINT16_MAX));
	p.uEncHeight = uint16_t(std::min<uint32_t>(req->uNewHeight, UINT16_MAX));
	AL_ChannelMngr_UpdateNumCore(ctx);
	if (AL_ChannelMngr_CheckParam(&p) >= 128 || !fits_buffers(ctx, p)) {
		std::fprintf(stderr, "channel %u: resolution %ux%u refused, staying at %ux%u\n",
		             unsigned(ctx->uChannelId), unsigned(req->uNewWidth),
		             unsigned(req->uNewHeight), unsigned(old.uEncWidth),
		             unsigned(old.uEncHeight));
		p = old;
		return true;
	}
	ctx->uParamSetId = req->uResIdx;
	set_core_setup(ctx);
	SetTileOffsets(ctx);
	set_motion_limits(ctx);
	AL_RefMngr_SetRecResolution(&ctx->tRefMngr, p.uEncWidth, p.uEncHeight);
	{
		RtosLock lock(ctx->tRateCtrl.Mutex);
		ctx->tRateCtrl.pOps->pfnSetResolution(&ctx->tRateCtrl, p.uEncWidth, p.uEncHeight);
	}
	if (has_hw_rc(ctx))
		InitHwRC(ctx);
	make_skipped_picture(ctx);
	return true;
}
