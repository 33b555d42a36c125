/*
 * Sets up and drives the hardware rate control of a channel: one EP3 buffer per picture type
 * shared with the cores, plus one parameter set per core. A picture borrows its type's buffer at
 * preparation, the launch writes the channel's running word into it, and each slice gets flags and
 * a buffer address. When the step ends the word is read back, and the end of the picture decides
 * whether the next one may carry on from it. A null pEP3 in the request turns the launch, slice
 * and end calls into no-ops.
 */
#include "src/vov/video/alcodec/lib_scheduler_enc/channel_hw_rc.h"

#include <algorithm>
#include <cstring>
#include <iterator>

#include "src/vov/video/alcodec/lib_common/aligned_alloc.h"
#include "src/vov/video/alcodec/lib_common_enc/enc_buffers.h"
#include "src/vov/video/alcodec/lib_common_enc/enc_frame_info.h"

namespace {

constexpr uint32_t kModeHwOnly = 3;
constexpr uint32_t kEp3Word = 45;
constexpr uint32_t kEp3Align = 32;
// Slices of one core restart the budget; of a picture of a fresh stream, start it.
constexpr uint8_t kStartBudget = 1u << 0;
constexpr uint8_t kCarryBudget = 1u << 1;
constexpr uint8_t kEndBudget = 1u << 2;
constexpr uint8_t kWordsValid = 1u << 5;
constexpr uint8_t kRefreshPicture = 1u << 0;
constexpr uint32_t kPicRefresh = 1u << 2;

// B, P, I; the skipped and repeated pictures count as P.
int type_index(int32_t type)
{
	return type == AL_PICT_TYPE_B || type == AL_PICT_TYPE_I ? type : AL_PICT_TYPE_P;
}

// A core count of 0 is sized as 1, or the subtraction would wrap to a huge size.
uint32_t ep3_size(const TEncChanParam &p)
{
	// Each core reads its own area, one per-core stride after the previous one.
	return AL_GetAllocSizeEP3() +
	       uint32_t(std::max<int>(p.uNumCore, 1) - 1) * AL_GetAllocSizeEP3PerCore();
}

// Rounds up, so a partly covered block counts: 1080 pixels at log2 6 give (1080 + 63) >> 6 = 17.
uint32_t lcu_count(uint32_t pixels, uint32_t log2)
{
	return (pixels + (1u << log2) - 1) >> log2;
}

} // namespace

extern "C" void InitHwRC(TChannelCtx *pCtx)
{
	TChannelCtx &ctx = *pCtx;
	const TEncChanParam &p = ctx.tChanParam;
	const TRCParam &rc = p.tRCParam;
	const TGopParam &gop = p.tGopParam;
	for (int i = 0; i < AL_HW_RC_EP3_BUFFERS; i++)
		InitHwRateCtrlEP3(&rc, &gop, p.uNumCore, i, ctx.pEP3[i]);
	uint16_t maxLcuBits = AL_GET_CODEC(p.eProfile) == AL_CODEC_AVC ? 850 : 3400;
	int n = p.uNumCore;
	for (int c = 0; c < n; c++)
		InitHwRateCtrlParam(&ctx.tHwRc[c].tParam, &rc, &gop, p.uEncWidth, p.uEncHeight,
		                    uint8_t(1u << p.uMaxCuSize), maxLcuBits, ctx.uTileColWidth[c]);
	bool several = ctx.iIpCoresCount >= 2;
	// A second loop, because a core's right flag reads the parameters of core c + 1, which the
	// loop above must have filled.
	for (int c = 0; c < n; c++) {
		THwRcCore &core = ctx.tHwRc[c];
		core.uCoreIdx = several ? uint8_t(c) : 0;
		core.bLeftNeighbour =
		        several && c > 0 && ctx.tHwRc[c - 1].tParam.uNeighbourValue < 2;
		core.bRightNeighbour =
		        several && c + 1 < n && ctx.tHwRc[c + 1].tParam.uNeighbourValue < 2;
	}
}

namespace alcodec {

// A size limit on a single picture type is enough, whatever the mode.
bool wants_hw_rc(const TEncChanParam &p)
{
	const TRCParam &rc = p.tRCParam;
	return rc.eRCMode == kModeHwOnly ||
	       std::any_of(std::begin(rc.pMaxPictureSize), std::end(rc.pMaxPictureSize),
	                   [](uint32_t size) { return size != 0; });
}

bool alloc_hw_rc(TChannelCtx *pCtx)
{
	TChannelCtx &ctx = *pCtx;
	if (!wants_hw_rc(ctx.tChanParam))
		return true;
	TAllocator *alloc = ctx.pChannelAllocator;
	uint32_t size = ep3_size(ctx.tChanParam);
	for (int i = 0; i < AL_HW_RC_EP3_BUFFERS; i++) {
		uint32_t allocated = 0, offset = 0;
		ctx.hEP3[i] = AlignedAlloc(alloc, "ep3", size, kEp3Align, &allocated, &offset);
		if (!ctx.hEP3[i]) {
			// Frees the buffers got so far. It walks all the handles, so those not yet reached
			// must be null beforehand.
			free_hw_rc(pCtx);
			return false;
		}
		// The same offset goes on both addresses, so processor and hardware see the same aligned
		// byte; the handle is kept for the release.
		ctx.pEP3[i] = alloc->vtable->pfnGetVirtualAddr(alloc, ctx.hEP3[i]) + offset;
		ctx.uEP3Phys[i] = alloc->vtable->pfnGetPhysicalAddr(alloc, ctx.hEP3[i]) + offset;
		std::memset(ctx.pEP3[i], 0, size);
	}
	ctx.uHwRcWord = 0;
	// There is no earlier picture to continue from, so the carry flag is held back.
	ctx.bHwRcReset = 1;
	// Comes last because it writes through the pEP3 pointers set above.
	InitHwRC(pCtx);
	return true;
}

void free_hw_rc(TChannelCtx *pCtx)
{
	TAllocator *alloc = pCtx->pChannelAllocator;
	for (int i = 0; i < AL_HW_RC_EP3_BUFFERS; i++) {
		if (pCtx->hEP3[i])
			alloc->vtable->pfnFree(alloc, pCtx->hEP3[i]);
		pCtx->hEP3[i] = nullptr;
		pCtx->pEP3[i] = nullptr;
		pCtx->uEP3Phys[i] = 0;
	}
}

void hw_rc_prepare(TChannelCtx *pCtx, TFrameRequest *pReq)
{
	if (!has_hw_rc(pCtx))
		return;
	int i = type_index(pReq->tPic.tInfo.eType);
	pReq->pEP3 = pCtx->pEP3[i];
	pReq->uEP3Phys = pCtx->uEP3Phys[i];
}

void hw_rc_launch(const TChannelCtx *pCtx, const TFrameRequest *pReq)
{
	if (pReq->pEP3)
		std::memcpy(pReq->pEP3 + 4 * AL_EP3_HW_RC_WORD, &pCtx->uHwRcWord, sizeof(uint32_t));
}

void hw_rc_slice(const TChannelCtx *pCtx, const TFrameRequest *pReq, int iSlice, int iCore,
                 TSliceParam *pSP, uint32_t *pWords)
{
	if (!pReq->pEP3)
		return;
	const TEncChanParam &p = pCtx->tChanParam;
	const TPictureInfo &pic = pReq->tPic.tInfo;
	bool intra = pSP->SliceType == AL_PICT_TYPE_I;
	pSP->RcWordsEnable = 1;
	// The whole structure is copied first; the flags set below would be lost if it came later.
	pSP->Rc = pCtx->tHwRc[iCore].tParam.tPict[intra ? 0 : 1];
	TSliceRcParam &rc = pSP->Rc;
	uint32_t g = p.tGopParam.uGopLength;
	int32_t poc = pic.iPOC;
	bool first = iSlice == 0;
	bool last = iSlice == p.uNumSlices - 1;
	bool started = pCtx->iFramesCompleted != 0;
	rc.Flags20 = kWordsValid;
	rc.Flags24 = 0;
	if ((pic.uFlags & kPicRefresh) || (g != 0 && (intra || poc < 3)))
		rc.Flags24 |= kRefreshPicture;
	if (pReq->tFrameInfo.uFlags & AL_FRAME_FORCE_LOAD_FLAG) {
		rc.Flags20 |= kStartBudget | kCarryBudget | kEndBudget;
	} else {
		// With two slices, no reset and no forced load, a P picture at POC 5 and g = 30 gets start
		// and carry on slice 0, start and end on slice 1. With g = 0 and a picture already
		// completed, slice 0 gets only carry and slice 1 only end.
		bool carry = !pCtx->bHwRcReset && first && (g == 0 ? started : !intra && poc > 2);
		bool start = g < 2 ? first && !started : true;
		bool end = g < 2 ? last : last && !intra;
		rc.Flags20 |= (start ? kStartBudget : 0) | (carry ? kCarryBudget : 0) |
		              (end ? kEndBudget : 0);
	}
	if (p.tRCParam.eRCMode != kModeHwOnly &&
	    p.tRCParam.pMaxPictureSize[type_index(pic.eType)] != 0)
		rc.Byte24 = pSP->SliceQp;
	// Same stride as in ep3_size: core 2 reads two strides past the base.
	pWords[kEp3Word] = pReq->uEP3Phys + uint32_t(iCore) * AL_GetAllocSizeEP3PerCore();
}

void hw_rc_end_step(TChannelCtx *pCtx, const TFrameRequest *pReq)
{
	if (pReq->pEP3)
		std::memcpy(&pCtx->uHwRcWord, pReq->pEP3 + 4 * AL_EP3_HW_RC_WORD, sizeof(uint32_t));
}

void hw_rc_end_picture(TChannelCtx *pCtx, const TFrameRequest *pReq)
{
	if (!pReq->pEP3)
		return;
	const TEncChanParam &p = pCtx->tChanParam;
	const TEncHwStatus &hw = pReq->tHwStatus;
	uint64_t total = uint64_t(lcu_count(p.uEncWidth, p.uMaxCuSize)) *
	                 lcu_count(p.uEncHeight, p.uMaxCuSize);
	// Intra blocks weigh 4, inter 16, skipped 1: a picture made mostly of skips tells the
	// hardware nothing about the next one.
	uint64_t weight = (4 * uint64_t(hw.uNumLcuIntra) + 16 * uint64_t(hw.uNumLcuInter) +
	                   uint64_t(hw.uNumLcuSkip)) /
	                  3;
	pCtx->bHwRcReset = pReq->tPic.tInfo.eType != AL_PICT_TYPE_I && weight < total;
}

// Leaves the carried word and the reset flag alone, so a change of parameters does not by itself
// break the carry between pictures.
void hw_rc_param_change(TChannelCtx *pCtx)
{
	if (!has_hw_rc(pCtx))
		return;
	const TEncChanParam &p = pCtx->tChanParam;
	for (int c = 0; c < p.uNumCore; c++)
		UpdateHwRateCtrlParam(&pCtx->tHwRc[c].tParam, &p.tRCParam, &p.tGopParam);
}

} // namespace alcodec
