// The channel context's life: the parameter check channel creation runs, building the context
// with every manager and device buffer it needs (undone in reverse on a failure), the buffers
// handed in afterwards, and the teardown.
#include <algorithm>
#include <array>
#include <cstring>

#include "src/vov/video/alcodec/lib_common/aligned_alloc.h"
#include "src/vov/video/alcodec/lib_common/allocate_named.h"
#include "src/vov/video/alcodec/lib_common/param_words.h"
#include "src/vov/video/alcodec/lib_common_enc/enc_buffers.h"
#include "src/vov/video/alcodec/lib_common_enc/enc_utils.h"
#include "src/vov/video/alcodec/lib_rtos/rtos_assert.h"
#include "src/vov/video/alcodec/lib_rtos/rtos_lock.h"
#include "src/vov/video/alcodec/lib_scheduler_enc/channel_ctx.h"
#include "src/vov/video/alcodec/lib_scheduler_enc/channel_hw_rc.h"
#include "src/vov/video/alcodec/lib_scheduler_enc/channel_queues.h"
#include "src/vov/video/alcodec/lib_scheduler_enc/channel_rebuild.h"
#include "src/vov/video/alcodec/lib_scheduler_enc/channel_skip.h"
#include "src/vov/video/alcodec/lib_scheduler_enc/channel_slices.h"
#include "src/vov/video/alcodec/lib_scheduler_enc/channel_srd.h"

namespace {

using alcodec::RtosLock;

// change_resolution refuses a check result of 128 and up, so this value stops a size change, while
// kSlicesAdjusted lets it go on with the slice count the check wrote back.
constexpr uint32_t kMalformed = 144;
constexpr uint32_t kSlicesAdjusted = 3;
using alcodec::param_words::kOptWpp;
using alcodec::param_words::kToolTiles;
// Bit of eEncOptions that costs one more reference buffer in AL_ChannelMngr_GetBufferRequirements.
constexpr uint32_t kRecOut = 0x40;
constexpr uint32_t kMaxJpegWidth = 16384;

bool valid_depth(uint32_t depth)
{
	return depth == 8 || depth == 10;
}

// For AVC the count is rounded up to a multiple of the core count and capped at the largest such
// multiple within 32: with 3 cores, 10 slices become 12, and 31 become 30 because 33 is over the
// cap. Other codecs are only capped at 32. Zero stays zero and is left for the caller's range
// check.
uint16_t adjust_subframe_slices(const TEncChanParam &p)
{
	uint32_t codec = AL_GET_CODEC(p.eProfile);
	if (codec != AL_CODEC_AVC)
		return uint16_t(std::min<uint32_t>(p.uNumSlices, 32));
	uint32_t n = std::max<uint32_t>(p.uNumCore, 1);
	uint32_t up = n * ((uint32_t(p.uNumSlices) + n - 1) / n);
	return uint16_t(std::min(n * (32 / n), up));
}

// uMaxCuSize is a base-2 logarithm: the 4 to 6 that the parameter check lets through give 16, 32
// and 64 pixels.
uint32_t lcu_size(const TEncChanParam &p)
{
	return 1u << p.uMaxCuSize;
}

// Clearing the handle makes a second call do nothing, which make_skipped_picture relies on when it
// runs again after a size change.
void free_and_clear(TAllocator *alloc, AL_HANDLE &handle)
{
	if (handle)
		alloc->vtable->pfnFree(alloc, handle);
	handle = nullptr;
}

// The zero checks come before AL_RateCtrl_Init, so a refused rate setting has created nothing. It
// reads the context's copy of the parameters, which must be filled in by then.
bool init_rate_ctrl(TChannelCtx *ctx)
{
	const TEncChanParam &p = ctx->tChanParam;
	const TRCParam &rc = p.tRCParam;
	if (!rc.uFrameRate || !rc.uClkRatio || !rc.uTargetBitRate || !rc.uMaxBitRate)
		return false;
	if (!AL_RateCtrl_Init(&ctx->tRateCtrl, ctx->pAllocator, AL_RateCtrl_GetMode(rc.eRCMode), 0))
		return false;
	ctx->tRateCtrl.pOps->pfnSetResolution(&ctx->tRateCtrl, p.uEncWidth, p.uEncHeight);
	RtosLock lock(ctx->tRateCtrl.Mutex);
	ctx->tRateCtrl.pOps->pfnSetParam(&ctx->tRateCtrl, &rc, &p.tGopParam);
	return true;
}

// Room for one block per slice and core in each entry of the ring: 4 slices on 2 cores take 8
// blocks an entry. The list is not reallocated when the size changes, which is why
// change_resolution compares the new product with uCreatedBlocks.
bool alloc_cmd_list(TChannelCtx *ctx)
{
	const TEncChanParam &p = ctx->tChanParam;
	uint32_t size = uint32_t(p.uNumSlices) * p.uNumCore * AL_CMD_LIST_RING_SIZE *
	                AL_CMD_LIST_BLOCK_SIZE;
	// The alignment offset is added to the virtual and the physical address alike, so both name
	// the same first byte of the ring.
	uint32_t allocated = 0, offset = 0;
	TAllocator *alloc = ctx->pChannelAllocator;
	ctx->hCmdList = AlignedAlloc(alloc, "cmdlist", size, 32, &allocated, &offset);
	if (!ctx->hCmdList)
		return false;
	uint8_t *virt = alloc->vtable->pfnGetVirtualAddr(alloc, ctx->hCmdList) + offset;
	std::memset(virt, 0, size);
	InitCmdListRing(&ctx->tCmdListRing, p.uNumCore, p.uNumSlices, virt,
	                alloc->vtable->pfnGetPhysicalAddr(alloc, ctx->hCmdList) + offset);
	return true;
}

// The stages of a channel's set-up done so far: a failing stage returns and leaves the earlier
// ones to be undone, newest first, so a refused channel holds nothing; the finished set-up
// commits them to the channel's teardown.
class SetupStages {
public:
	using Undo = void (*)(TChannelCtx *);

	explicit SetupStages(TChannelCtx *ctx) : ctx_(ctx) {}
	SetupStages(const SetupStages &) = delete;
	SetupStages &operator=(const SetupStages &) = delete;
	// Runs on every return from the set-up; after commit the count is zero and nothing is undone.
	~SetupStages()
	{
		while (count_ > 0)
			undo_[--count_](ctx_);
	}
	// To be called only once the stage has succeeded, since the undo assumes there is something to
	// release. The index is not checked: the set-up registers nine undos, exactly the array's
	// size, so a further stage needs a larger array.
	void made(Undo undo) { undo_[count_++] = undo; }
	void commit() { count_ = 0; }

private:
	TChannelCtx *ctx_;
	// One per stage that holds something: reorder, GOP, stream, references,
	// intermediates, rate control, EP3, SRD and the mutex.
	std::array<Undo, 9> undo_{};
	size_t count_ = 0;
};

} // namespace

// Codecs other than AVC may reach across the whole picture, so their limits follow its size. AVC
// limits come from the level and can then only be narrowed by the two option bits. It reads the
// context's parameters, so it has to run after they are set or changed.
void alcodec::set_motion_limits(TChannelCtx *ctx)
{
	const TEncChanParam &p = ctx->tChanParam;
	uint32_t codec = AL_GET_CODEC(p.eProfile);
	for (int t = 0; t < 2; t++) {
		if (codec != AL_CODEC_AVC) {
			ctx->uMeLimitX[t] = p.uEncWidth;
			ctx->uMeLimitY[t] = p.uEncHeight;
			continue;
		}
		// Index 0 B slices, 1 P slices; the vertical reach grows with the level.
		static constexpr uint16_t kB[] = {55, 119, 247, 503};
		static constexpr uint16_t kP[] = {47, 111, 239, 495};
		// Levels up to 10, 20 and 30 take the first three rows and higher ones the last: level 31
		// gives 503 for B slices and 495 for P slices.
		int row = p.uLevel <= 10 ? 0 : p.uLevel <= 20 ? 1 : p.uLevel <= 30 ? 2 : 3;
		ctx->uMeLimitX[t] = 1920;
		ctx->uMeLimitY[t] = t == 0 ? kB[row] : kP[row];
		// The cap of 224 only matters above level 20, where the table holds 239 or more.
		if (p.eEncOptions & 0x20)
			ctx->uMeLimitY[t] = std::min<uint16_t>(ctx->uMeLimitY[t], 224);
		// The channel's own clip ranges are applied last and through a minimum, so they never
		// widen a limit.
		if (p.eEncOptions & 0x20000) {
			ctx->uMeLimitX[t] = std::min(ctx->uMeLimitX[t], p.uClipHrzRange);
			ctx->uMeLimitY[t] = std::min(ctx->uMeLimitY[t], p.uClipVrtRange);
		}
	}
}

// The channel's skipped picture, sized so the generators always have room: the LCU count / 2
// bytes is nothing for a one-macroblock picture, so at least 16 bytes per tile.
void alcodec::make_skipped_picture(TChannelCtx *ctx)
{
	free_and_clear(ctx->pChannelAllocator, ctx->hSkipPict);
	// Cleared before the early returns, so a channel that gets no skipped picture does not keep
	// the description of a freed one.
	ctx->tSkipPict = TSkippedPicture{};
	const TEncChanParam &p = ctx->tChanParam;
	uint32_t codec = AL_GET_CODEC(p.eProfile);
	if (!(p.tRCParam.eOptions & alcodec::kRcSkip) || codec == AL_CODEC_JPEG)
		return;
	if (codec == AL_CODEC_HEVC && (p.eEncTools & kOptWpp))
		return;
	uint32_t lcus = GetNumBlocks(p.uEncWidth, p.uEncHeight, p.uMaxCuSize);
	// With tiles the skipped picture has the grid of the others, which the PPS lists.
	int cols = codec == AL_CODEC_HEVC && p.uNumCore > 1 ? p.uNumCore : 1;
	int rows = cols > 1 ? p.uNumSlices : 1;
	// 8160 LCUs give 4080 bytes; 20 LCUs in a grid of 2 by 2 tiles would give 10, so the floor of
	// 64 applies.
	uint32_t size = std::max<uint32_t>(lcus / 2, 16u * uint32_t(cols * rows));
	TAllocator *alloc = ctx->pChannelAllocator;
	ctx->hSkipPict = alloc->vtable->pfnAllocNamed
	                         ? alloc->vtable->pfnAllocNamed(alloc, size, "SkipPict")
	                         : alloc->vtable->pfnAlloc(alloc, size);
	// Lack of memory is not reported: the channel goes on without a skipped picture, and the
	// set-up has already been committed when it gets here.
	if (!ctx->hSkipPict)
		return;
	TSkippedPicture &skip = ctx->tSkipPict;
	skip.pBuffer = alloc->vtable->pfnGetVirtualAddr(alloc, ctx->hSkipPict);
	skip.iBufSize = int32_t(size);
	int ok;
	if (codec == AL_CODEC_AVC) {
		ok = AL_AVC_GenerateSkippedPicture(&skip, int(lcus), p.eEntropyMode == 1,
		                                   p.uCabacInitIdc);
	} else {
		// With a single tile row the height must be that of the whole picture, 17 LCUs for 1080
		// lines at 64 pixels. uSliceRows[0] would be the first slice only when the picture has
		// several. The column widths and slice rows come from SetTileOffsets, which must have run
		// for the current size.
		uint16_t whole[1] = {uint16_t((p.uEncHeight + lcu_size(p) - 1) / lcu_size(p))};
		ok = AL_HEVC_GenerateSkippedPicture(&skip, p.uEncWidth, p.uEncHeight, p.uMaxCuSize,
		                                    p.uMinCuSize, cols, rows, ctx->uTileColWidth,
		                                    rows > 1 ? ctx->uSliceRows : whole);
	}
	// CAVLC data is empty: the slice header codes the skip run.
	if (!ok) {
		// Buffer and description are dropped together, so a failed generation looks the same as no
		// skipped picture at all.
		free_and_clear(alloc, ctx->hSkipPict);
		skip = TSkippedPicture{};
	}
	for (int i = 0; i < skip.iNumTiles && i < AL_SKIP_MAX_TILES; i++)
		ctx->uSkipTileSizes[i] = uint32_t(skip.iTileSizes[i]);
}

extern "C" {

// Checks the parameters and also changes them: the tile bit and the slice count may be rewritten.
// It returns 0, kSlicesAdjusted when the slice count changed, or kMalformed. The last refusal
// comes after those writes, so a caller that wants to keep its old values needs a copy, as
// change_resolution has.
uint32_t AL_ChannelMngr_CheckParam(TEncChanParam *pChParam)
{
	TEncChanParam &p = *pChParam;
	uint32_t codec = AL_GET_CODEC(p.eProfile);
	if (!valid_depth(AL_GET_BITDEPTH_LUMA(p.ePicFormat)))
		return kMalformed;
	if ((p.eEncTools & kOptWpp) && p.bSubframeLatency)
		return kMalformed;
	// 4:4:4 (mode 3) has no launch rule: neither a bit budget nor a JPEG sampling.
	if (!valid_depth(AL_GET_BITDEPTH_CHROMA(p.ePicFormat)) ||
	    AL_GET_CHROMA_MODE(p.ePicFormat) > 2)
		return kMalformed;
	// The cores' LCUs are 16 to 64 pixels; no buffer size exists for others.
	if (p.uMaxCuSize < 4 || p.uMaxCuSize >= 7 || p.uMinCuSize < 3 ||
	    p.uMinCuSize > p.uMaxCuSize)
		return kMalformed;
	if (codec == AL_CODEC_AVC && p.uNumCore > 1 && p.uSliceSize)
		return kMalformed;
	if (codec == AL_CODEC_JPEG && (p.uEncWidth > kMaxJpegWidth || p.bSubframeLatency))
		return kMalformed;
	if (p.eLdaCtrlMode >= 4 && p.eLdaCtrlMode != 128)
		return kMalformed;
	// The tile bit follows the core count instead of the caller's wish: one core never has tiles,
	// and several cores have them unless wavefront rows are on.
	if (p.uNumCore <= 1)
		p.eEncTools &= ~kToolTiles;
	else if (!(p.eEncTools & kOptWpp))
		p.eEncTools |= kToolTiles;
	uint16_t before = p.uNumSlices;
	if (p.bSubframeLatency) {
		p.uNumSlices = adjust_subframe_slices(p);
	} else if (p.eEncTools & kOptWpp) {
		uint32_t n = std::max<uint32_t>(p.uNumCore, 1);
		uint32_t rows = p.uEncHeight / lcu_size(p);
		if (rows >= n * p.uNumSlices)
			p.uNumSlices = uint16_t(p.uEncHeight / (n * lcu_size(p)));
	}
	// Tested after the adjustments, so it also catches a count they left at zero, and keeps the
	// per-slice arrays of the context within bounds.
	if (p.uNumSlices == 0 || p.uNumSlices > AL_CHANNEL_MAX_SLICES)
		return kMalformed;
	return p.uNumSlices != before ? kSlicesAdjusted : 0;
}

// Splits the picture into one tile column per core and records each slice's height in LCU rows. It
// must run again whenever the size, core count or slice count changes. The assertion reads
// iIpCoresCount, which the set-up therefore stores first.
void SetTileOffsets(TChannelCtx *pCtx)
{
	const TEncChanParam &p = pCtx->tChanParam;
	AL_Assert((pCtx->tChanParam.uNumCore - 1) <= pCtx->iIpCoresCount);
	int w = int((p.uEncWidth + lcu_size(p) - 1) / lcu_size(p));
	int h = int((p.uEncHeight + lcu_size(p) - 1) / lcu_size(p));
	int n = std::max<int>(p.uNumCore, 1);
	// Column widths are kept to multiples of 64 pixels, counted in LCUs: 4 for LCUs of 16 pixels,
	// 2 for 32 and 1 for 64.
	int a = 1 << std::max(0, 6 - int(p.uMaxCuSize));
	int start = 0;
	for (int i = 0; i + 1 < n; i++) {
		// The ideal right edge, rounded up, less what the earlier columns took. For 60 LCUs of 32
		// pixels on 4 cores the edges 15, 30 and 45 give widths of 16, 14 and 16, and the last
		// column gets 14.
		int width = (((i + 1) * w + n - 1) / n) - start;
		// Rounding an earlier column up can pass this edge and make the width negative; it then
		// becomes 0. With 5 LCUs of 16 pixels on 4 cores the widths are 4, 0, 0 and 1.
		width = width >= 0 ? (width + a - 1) / a * a : -((-width) / a * a);
		pCtx->uTileColStart[i] = uint16_t(start);
		pCtx->uTileColWidth[i] = uint16_t(width);
		start += width;
	}
	// The last column takes the remainder unrounded, so the widths add up to the picture's width.
	pCtx->uTileColStart[n - 1] = uint16_t(start);
	pCtx->uTileColWidth[n - 1] = uint16_t(w - start);
	int s = p.uNumSlices;
	// Each height is the distance between neighbouring first rows, so the slices meet without gap
	// or overlap.
	for (int k = 0; k < s; k++)
		pCtx->uSliceRows[k] = uint16_t(alcodec::slice_first_row(p, k + 1, h) -
		                               alcodec::slice_first_row(p, k, h));
}

// Bytes to keep free in a stream buffer for the part table: 16 for each core and slice or LCU row,
// whichever are more, plus 16 spare entries, rounded up to 128. For 1080 lines at 64 pixels, 4
// cores and 8 slices it is (4 * 17 + 16) * 16 = 1344, rounded to 1408.
uint32_t AL_ChannelMngr_GetStreamPartReserve(const TEncChanParam *pChParam)
{
	const TEncChanParam &p = *pChParam;
	uint32_t rows = (uint32_t(p.uEncHeight) + lcu_size(p) - 1) / lcu_size(p);
	// The number of slices cut by size is not known beforehand, so the largest number of parts
	// stands in for it.
	uint32_t slices = p.uSliceSize ? AL_MAX_STREAM_PARTS : p.uNumSlices;
	uint64_t bytes =
	        (uint64_t(std::max<uint32_t>(p.uNumCore, 1)) * std::max(slices, rows) + 16) * 16;
	return uint32_t((bytes + 127) / 128 * 128);
}

// Builds the context stage by stage; each stage that holds something registers its undo at once,
// so a false return leaves none of them behind. The caller's parameters are changed too: uPpsParam
// receives the reference counts.
bool AL_ChannelMngr_Init(TChannelCtx *pCtx, TEncChanParam *pChParam, TCoreManager *pCoreMngr,
                         uint8_t uFirstCore, uint8_t uChannelId, uint32_t uLoad,
                         TAllocator *pAllocator, TAllocator *pChannelAllocator,
                         const TChannelCallBacks *pCallBacks, const uint8_t *pEP1Template,
                         int32_t iIpCoresCount, int32_t iClock)
{
	TChannelCtx &ctx = *pCtx;
	uint32_t codec = AL_GET_CODEC(pChParam->eProfile);
	AL_PFN_CoreSetup setup;
	if (codec == AL_CODEC_AVC && pChParam->uNumCore >= 2)
		AL_GetTwoStageCoreSetup(&setup);
	else
		AL_GetSingleStageCoreSetup(&setup);
	std::memset(ctx.tStepTemplates, 0, sizeof(ctx.tStepTemplates));
	ctx.iNumSteps = setup(pChParam, ctx.tStepTemplates);
	// The allocators are stored before the first stage because later stages and their undos reach
	// them through the context.
	ctx.pAllocator = pAllocator;
	ctx.pChannelAllocator = pChannelAllocator;
	ctx.iIpCoresCount = iIpCoresCount;
	ctx.pEP1Template = pEP1Template;
	SetupStages stages(pCtx);
	if (!AL_SrcReorder_Init(&ctx.tSrcReorder))
		return false;
	stages.made([](TChannelCtx *c) { AL_SrcReorder_Deinit(&c->tSrcReorder); });

	if (!AL_GopMngr_Init(&ctx.tGopMngr, pAllocator, pChParam->tGopParam.eMode, 0))
		return false;
	stages.made([](TChannelCtx *c) { AL_GopMngr_Deinit(&c->tGopMngr); });
	{
		// The GOP manager is given the size in LCUs, rounded up: 1920x1080 at 64 pixels is 30 by
		// 17.
		uint16_t lw = uint16_t((pChParam->uEncWidth + lcu_size(*pChParam) - 1) /
		                       lcu_size(*pChParam));
		uint16_t lh = uint16_t((pChParam->uEncHeight + lcu_size(*pChParam) - 1) /
		                       lcu_size(*pChParam));
		ctx.tGopMngr.pOps->pfnSetStream(&ctx.tGopMngr, codec, pChParam->eVideoMode, lw, lh);
		ctx.tGopMngr.pOps->pfnSetParam(&ctx.tGopMngr, &pChParam->tGopParam, codec);
	}
	if (!AL_StreamMngr_Init(&ctx.pStreamMngr))
		return false;
	stages.made([](TChannelCtx *c) { AL_StreamMngr_Deinit(c->pStreamMngr); });
	ctx.pSharedStreamMngr = nullptr;
	{
		uint8_t r;
		{
			RtosLock lock(ctx.tGopMngr.Mutex);
			r = ctx.tGopMngr.pOps->pfnGetNumRef(&ctx.tGopMngr, codec);
		}
		// The HEVC count already includes the current picture; the other codecs need one more for
		// it.
		int limit = AL_GetNumRefFrames(pChParam) + (codec == AL_CODEC_HEVC ? 0 : 1);
		if (!AL_RefMngr_Init(&ctx.tRefMngr, pChParam, r, limit))
			return false;
		stages.made([](TChannelCtx *c) { AL_RefMngr_Deinit(&c->tRefMngr); });
		AL_GmvRing_Init(&ctx.tGmvRing);
		// The slice headers decide whether to override the default list sizes against
		// these bits, so they must hold what the PPS announces: the encoder object's
		// reference count, which for HEVC counts the current picture too and so is not
		// the GOP's number of active references.
		uint32_t pps_refs = uint32_t(AL_GetNumRefFrames(pChParam)) & 0xF;
		// The same count goes into bits 4 to 7 and 8 to 11: 3 references give 0x330.
		pChParam->uPpsParam =
		        (pChParam->uPpsParam & ~0xFF0u) | pps_refs << 4 | pps_refs << 8;
	}
	// Copied only here so that the context holds the new uPpsParam, and before the rate control,
	// tiles, motion limits and command list, which read this copy.
	ctx.tChanParam = *pChParam;
	if (pChParam->eEncOptions & kRecOut)
		AL_RefMngr_EnableRecOut(&ctx.tRefMngr);
	if (!AL_IntermMngr_Init(&ctx.tIntermMngr, pChParam))
		return false;
	stages.made([](TChannelCtx *c) { AL_IntermMngr_Deinit(&c->tIntermMngr); });
	if (!init_rate_ctrl(pCtx))
		return false;
	stages.made([](TChannelCtx *c) { AL_RateCtrl_Deinit(&c->tRateCtrl); });

	ctx.pCoreMngr = pCoreMngr;
	alcodec::reset_queues(pCtx);
	ctx.bDestroy = 0;
	SetTileOffsets(pCtx);
	ctx.uChannelId = uChannelId;
	ctx.uFirstCore = uFirstCore;
	ctx.uLoad = uLoad;
	// What was granted at creation stays fixed from here on: the reserved cores cap
	// AL_ChannelMngr_UpdateNumCore, and the size and block count bound every later change of
	// resolution.
	ctx.uNumCoreReserved = pChParam->uNumCore;
	ctx.uCreatedWidth = pChParam->uEncWidth;
	ctx.uCreatedHeight = pChParam->uEncHeight;
	ctx.uCreatedBlocks = uint32_t(pChParam->uNumSlices) * pChParam->uNumCore;
	ctx.uStreamPartReserve = AL_ChannelMngr_GetStreamPartReserve(pChParam);
	ctx.iClock = iClock;
	ctx.uParamSetId = uint8_t(pChParam->iLayerID);
	ctx.tCallBacks = *pCallBacks;
	ctx.pfnDestroyDone = nullptr;
	ctx.pUserDestroyDone = nullptr;
	alcodec::set_motion_limits(pCtx);
	if (!alcodec::alloc_hw_rc(pCtx))
		return false;
	stages.made(alcodec::free_hw_rc);
	if (!alcodec::alloc_srd(pCtx))
		return false;
	stages.made(alcodec::free_srd);

	ctx.Mutex = Rtos_CreateMutex();
	if (!ctx.Mutex)
		return false;
	stages.made([](TChannelCtx *c) { Rtos_DeleteMutex(c->Mutex); });
	ctx.bEnabled = 1;
	ctx.bEndOfStream = ctx.bEosSent = ctx.bResChangeWait = 0;
	ctx.bIdrToggle = 0;
	alcodec::forget_skips(pCtx);
	// Picks the last of the channel's uNumCore consecutive core managers.
	if (codec == AL_CODEC_JPEG)
		AL_CoreManager_EnableEnc1Int(pCoreMngr + (pChParam->uNumCore - 1));
	ctx.tTrace = TTraceCallBack{};
	ctx.uNextFrameId = 0;
	// The last stage that can fail. It needs no undo, as it holds nothing when it returns false.
	if (!alloc_cmd_list(pCtx))
		return false;
	// From here the resources belong to AL_ChannelMngr_Deinit.
	stages.commit();
	// Needs the tile layout set above. It frees hSkipPict when that is not null, so the context
	// must come in with this handle null.
	alcodec::make_skipped_picture(pCtx);
	ctx.tSavedOffsets = {pChParam->iBetaOffset, pChParam->iTcOffset};
	alcodec::fill_hdr_chan(pCtx);
	return true;
}

// Releases what the set-up built and then reports the end. The channel's mutex is deleted here, so
// the caller must not hold it.
void AL_ChannelMngr_Deinit(TChannelCtx *pCtx)
{
	TChannelCtx &ctx = *pCtx;
	AL_RateCtrl_Deinit(&ctx.tRateCtrl);
	AL_GopMngr_Deinit(&ctx.tGopMngr);
	AL_IntermMngr_Deinit(&ctx.tIntermMngr);
	AL_RefMngr_Deinit(&ctx.tRefMngr);
	AL_StreamMngr_Deinit(ctx.pStreamMngr);
	AL_SrcReorder_Deinit(&ctx.tSrcReorder);
	ctx.pSharedStreamMngr = nullptr;
	// Kept for the callback, since the field is overwritten with 255.
	uint8_t id = ctx.uChannelId;
	ctx.uChannelId = 255;
	ctx.tCallBacks = TChannelCallBacks{};
	ctx.tTrace = TTraceCallBack{};
	alcodec::reset_queues(pCtx);
	free_and_clear(ctx.pChannelAllocator, ctx.hCmdList);
	free_and_clear(ctx.pChannelAllocator, ctx.hSkipPict);
	alcodec::free_hw_rc(pCtx);
	Rtos_DeleteMutex(ctx.Mutex);
	alcodec::free_srd(pCtx);
	// Called last, when everything has been released and the context is no longer used here.
	if (ctx.pfnDestroyDone)
		ctx.pfnDestroyDone(ctx.pUserDestroyDone, id);
}

// Frees nothing: it only records the wish and whom to tell. The lock lets a reader holding the
// mutex see the flag and its callback together.
void AL_ChannelMngr_RequestDestroy(TChannelCtx *pCtx, AL_PFN_DestroyDone pfnDone, void *pUser)
{
	RtosLock lock(pCtx->Mutex);
	pCtx->bDestroy = 1;
	pCtx->pfnDestroyDone = pfnDone;
	pCtx->pUserDestroyDone = pUser;
}

void AL_ChannelMngr_GetBufferRequirements(TBufferRequirements *pReq, TChannelCtx *pCtx)
{
	const TEncChanParam &p = pCtx->tChanParam;
	if (AL_GET_CODEC(p.eProfile) == AL_CODEC_JPEG) {
		pReq->uNumRef = 0;
	} else {
		// Beyond the reference frames, one buffer for the current picture where the count leaves
		// it out, one for a two-step set-up and one for kRecOut. AVC with 2 reference frames and
		// two steps, without kRecOut, needs 4.
		pReq->uNumRef = AL_GetNumRefFrames(&p) +
		                (AL_GET_CODEC(p.eProfile) != AL_CODEC_HEVC) +
		                (pCtx->iNumSteps == 2) + ((p.eEncOptions & kRecOut) != 0);
	}
	pReq->uRefSize = AL_RefMngr_GetFrameBufferSize(&pCtx->tRefMngr);
	// One intermediate buffer for each step.
	pReq->uNumInterm = uint32_t(pCtx->iNumSteps);
	pReq->uIntermSize = AL_IntermMngr_GetBufferSize(&pCtx->tIntermMngr);
}

bool AL_ChannelMngr_PutRefBuffer(TChannelCtx *pCtx, uint32_t uPhysAddr, uint8_t *pVirtAddr,
                                 uint32_t uSize, uintptr_t hHandle0, uintptr_t hHandle1)
{
	return AL_RefMngr_AddBuffer(&pCtx->tRefMngr, uPhysAddr, pVirtAddr, uSize, hHandle0,
	                            hHandle1);
}

bool AL_ChannelMngr_PutStreamBuffer(TChannelCtx *pCtx, uint32_t uPhysAddr, uint8_t *pVirtAddr,
                                    uint32_t uSize, uint32_t uOffset, uintptr_t uTag1,
                                    uintptr_t uTag2, void *pMeta)
{
	if (uSize % 4)
		return false;
	// A buffer that leaves no room above its offset once the part table is kept could never
	// take a picture.
	uint32_t reserve = pCtx->uStreamPartReserve;
	// The first test keeps the subtraction in the second from wrapping. With a reserve of 1408 and
	// a size of 4096 the offset must be below 2688.
	if (reserve >= uSize || uSize - reserve <= uOffset)
		return false;
	TStreamBufEntry entry{uPhysAddr, pVirtAddr, uSize, uOffset, uTag1, uTag2, pMeta, 0};
	// A shared stream manager, once set, takes the buffers instead of the channel's own.
	TStreamMngr *mngr = pCtx->pSharedStreamMngr ? pCtx->pSharedStreamMngr : pCtx->pStreamMngr;
	return AL_StreamMngr_AddBuffer(mngr, &entry);
}

// The EP1 area at the start of the buffer is filled before the manager gets it, from the template
// or with zeros, so pVirtAddr must have room for at least that many bytes.
bool AL_ChannelMngr_PutIntermBuffer(TChannelCtx *pCtx, uint32_t uPhysAddr, uint8_t *pVirtAddr)
{
	uint32_t ep1 = AL_GetAllocSizeEP1();
	if (pCtx->pEP1Template)
		std::memcpy(pVirtAddr, pCtx->pEP1Template, ep1);
	else
		std::memset(pVirtAddr, 0, ep1);
	return AL_IntermMngr_AddBuffer(&pCtx->tIntermMngr, uPhysAddr, pVirtAddr);
}

// Set it after the set-up, which clears it, as does the teardown.
void AL_ChannelMngr_SetTraceCallBack(TChannelCtx *pCtx, AL_PFN_Trace pfnTrace, void *pUser)
{
	pCtx->tTrace = TTraceCallBack{pfnTrace, pUser};
}

bool AL_ChannelMngr_IsEnabled(TChannelCtx *pCtx)
{
	return pCtx->bEnabled;
}

} // extern "C"
