#include "src/vov/video/alcodec/lib_scheduler_enc/channel_srd.h"

#include <cstring>

#include "src/vov/video/alcodec/lib_common/aligned_alloc.h"
#include "src/vov/video/alcodec/lib_common_enc/enc_buffers.h"

namespace {

constexpr uint32_t kOptSrd = 0x8000;
constexpr uint32_t kSrdAlign = 32;

} // namespace

bool alcodec::alloc_srd(TChannelCtx *pCtx)
{
	TChannelCtx &ctx = *pCtx;
	const TEncChanParam &p = ctx.tChanParam;
	if (!(p.eEncOptions & kOptSrd))
		return true;
	uint32_t size = AL_GetAllocSizeSRD(p.uEncWidth, p.uEncHeight, p.uMaxCuSize);
	uint32_t allocated = 0, offset = 0;
	TAllocator *alloc = ctx.pChannelAllocator;
	ctx.hSrd = AlignedAlloc(alloc, "srd", size, kSrdAlign, &allocated, &offset);
	if (!ctx.hSrd)
		return false;
	ctx.pSrd = alloc->vtable->pfnGetVirtualAddr(alloc, ctx.hSrd) + offset;
	ctx.uSrdPhys = alloc->vtable->pfnGetPhysicalAddr(alloc, ctx.hSrd) + offset;
	ctx.uSrdSize = size;
	std::memset(ctx.pSrd, 0, size);
	return true;
}

void alcodec::free_srd(TChannelCtx *pCtx)
{
	if (pCtx->hSrd)
		pCtx->pChannelAllocator->vtable->pfnFree(pCtx->pChannelAllocator, pCtx->hSrd);
	pCtx->hSrd = nullptr;
	pCtx->pSrd = nullptr;
	pCtx->uSrdPhys = 0;
	pCtx->uSrdSize = 0;
}

void alcodec::srd_prepare(const TChannelCtx *pCtx, TFrameRequest *pReq)
{
	pReq->tBufs[AL_SLICE_BUF_SRD].uPhysAddr = pCtx->uSrdPhys;
}

void alcodec::srd_launch(const TChannelCtx *pCtx, const TFrameRequest *pReq, TSliceParam *pSP)
{
	if (!pCtx->hSrd)
		return;
	// The buffer holds nothing the first picture could use.
	pSP->SrdFlag = pReq->uFrameId == 0;
	pSP->SrdValue = pCtx->tChanParam.uSRDThreshold;
}
