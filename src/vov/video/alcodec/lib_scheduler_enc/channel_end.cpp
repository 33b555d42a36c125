// The end of a picture's step in the interrupt thread: its status read back from the command
// blocks, the table of stream parts the cores wrote (each kept inside its buffer), rate control
// and the GOP manager told, buffers released and the output queued for the scheduler to deliver.
#include <algorithm>
#include <cstring>

#include "src/vov/video/alcodec/lib_common/buffer_api.h"
#include "src/vov/video/alcodec/lib_common/param_words.h"
#include "src/vov/video/alcodec/lib_common/stream_aux_meta.h"
#include "src/vov/video/alcodec/lib_common_enc/source_hooks.h"
#include "src/vov/video/alcodec/lib_rtos/rtos_assert.h"
#include "src/vov/video/alcodec/lib_rtos/rtos_lock.h"
#include "src/vov/video/alcodec/lib_scheduler_enc/channel_ctx.h"
#include "src/vov/video/alcodec/lib_scheduler_enc/channel_hw_rc.h"
#include "src/vov/video/alcodec/lib_scheduler_enc/channel_queues.h"
#include "src/vov/video/alcodec/lib_scheduler_enc/channel_size_cut.h"
#include "src/vov/video/alcodec/lib_scheduler_enc/channel_skip.h"
#include "src/vov/video/alcodec/lib_scheduler_enc/channel_slices.h"
#include "src/vov/video/alcodec/lib_scheduler_enc/channel_subframe.h"
#include "src/vov/video/alcodec/lib_scheduler_enc/channel_tiles.h"
#include "src/vov/video/alcodec/lib_scheduler_enc/channel_trace.h"
#include "src/vov/video/alcodec/lib_scheduler_enc/channel_two_step.h"
#include "src/vov/video/alcodec/lib_scheduler_enc/channel_wavefront.h"

namespace {

using alcodec::RtosLock;

constexpr uint32_t kAvcHdrSizeWord = 27;
constexpr uint32_t kAutoQpOptions = (1u << 3) | (1u << 4);
using alcodec::param_words::kOptWpp;

void set_error_from_hw(TEncPicStatus &status, const TEncHwStatus &hw)
{
	// Tested in this order: the Enc1-to-Enc2 area ran full, then the stream did.
	if (hw.bStreamAlmostFull && !hw.bStreamOverflow && !hw.bStreamFull)
		alcodec::set_error(status, alcodec::kErrIntermOverflow);
	if (hw.bStreamOverflow || hw.bStreamFull)
		alcodec::set_error(status, alcodec::kErrStreamOverflow);
}

uint32_t word_at(const uint8_t *block, uint32_t word)
{
	uint32_t value;
	std::memcpy(&value, block + 4 * word, sizeof(value));
	return value;
}

// What core CORE wrote of slice K, its status in BLOCK, cut to the window it was given.
TEncHwStatus core_status(TChannelCtx *ctx, TFrameRequest *req, int k, int core,
                         const uint8_t *block)
{
	TSliceWindow win = alcodec::core_window(ctx, req->tSlices[k], k, core);
	TEncHwStatus status;
	AL_EncHwStatus_Reset(&status);
	AL_EncHwStatus_FromCmdList(block, &status);
	AL_EncHwStatus_StreamFromCmdList(block, &status, uint32_t(win.iRoom));
	// The core never reports more than the window it was given; a count beyond it is cut.
	if (int64_t(status.uNumBytes) > win.iRoom) {
		status.uNumBytes = uint32_t(win.iRoom);
		status.bStreamOverflow = 1;
	}
	return status;
}

// One slice's status merged into the picture's, and its parts appended: one for the slice, one
// per tile or one per wavefront row, each from its core's window, the slice header in front of
// the first.
void CmdList_MergeMultiSliceStatus(TChannelCtx *ctx, TFrameRequest *req, int k)
{
	const uint8_t *block = alcodec::slice_block(ctx, req, k);
	TSliceWindow &win = req->tSlices[k];
	bool shared = alcodec::uses_tiles(ctx) || alcodec::uses_wavefront_cores(ctx);
	int cores = shared ? ctx->tChanParam.uNumCore : 1;
	// A two-step picture's statistics came with its first step; its second wrote the stream.
	bool stats = !alcodec::two_step(req);
	TSliceParts parts{};
	TEncHwStatus slice;
	AL_EncHwStatus_Reset(&slice);
	if (k == 0)
		req->uPicBytes = 0;
	for (int c = 0; c < cores; c++) {
		const uint8_t *own =
		        stats ? req->tCmdList.pVirtualAddr[c] + size_t(k) * AL_CMD_LIST_BLOCK_SIZE
		              : block;
		TEncHwStatus core = core_status(ctx, req, k, c, own);
		parts.uCoreBytes[c] = core.uNumBytes;
		if (stats)
			AL_EncHwStatus_Merge(&slice, &core);
		AL_EncHwStatus_MergeStream(&slice, &core);
	}
	if (stats)
		AL_EncHwStatus_Merge(&req->tHwStatus, &slice);
	AL_EncHwStatus_MergeStream(&req->tHwStatus, &slice);
	TSliceParam sp = req->tSP;
	CmdRegsEnc1ToSliceParam(reinterpret_cast<const uint32_t *>(block), &sp);
	int32_t hdr = 0;
	if (sp.Codec == AL_CODEC_AVC) {
		hdr = int32_t((word_at(block, kAvcHdrSizeWord) >> 16) & 0x3FF);
		sp.NalUnitType = req->tSP.NalUnitType;
	} else if (win.iRoom > 0) {
		TSliceHdrFrame frame = alcodec::hdr_frame(req);
		alcodec::set_wpp_rows(ctx, req, k, &parts);
		TSliceHdrDest dest{alcodec::slice_stream(req, k).pVirtAddr, win.iOffset,
		                   alcodec::lowest_header_byte(req, k), win.iOffset + win.iRoom};
		hdr = GenerateHevcSliceHeader(&ctx->tHdrChan, &frame, &sp, &parts, &dest);
		if (hdr < 0) {
			alcodec::set_error(req->tStatus, alcodec::kErrStreamOverflow);
			hdr = 0;
		}
	}
	set_error_from_hw(req->tStatus, slice);
	req->uPicBytes += uint32_t(hdr) + slice.uNumBytes;
	int64_t offsets[AL_SLICE_MAX_CORES];
	for (int c = 0; c < cores; c++)
		offsets[c] = alcodec::core_window(ctx, win, k, c).iOffset;
	int32_t nal = int32_t(sp.NalUnitType), type = int32_t(sp.SliceType);
	// The block says whether the core cut the slice: some pictures are never cut.
	if (!sp.SliceSize && sp.Codec == AL_CODEC_HEVC && sp.WppEnable) {
		alcodec::add_wpp_row_parts(ctx, req, k, offsets, parts.uCoreBytes, hdr, nal, type);
	} else {
		for (int c = 0; c < cores; c++) {
			int32_t front = c == 0 ? hdr : 0;
			if (sp.SliceSize)
				alcodec::add_size_cut_parts(ctx, req, k, c, offsets[c], front,
				                            parts.uCoreBytes[c], nal, type);
			else
				alcodec::add_part(req, offsets[c] - front,
				                  int64_t(front) + parts.uCoreBytes[c], nal, type);
		}
	}
	if (sp.OptBit3 || (ctx->tChanParam.eEncOptions & kAutoQpOptions))
		req->tStatus.uSumCplx = req->tHwStatus.uStat130;
}

void fill_status(TChannelCtx *ctx, TFrameRequest *req)
{
	TEncPicStatus &st = req->tStatus;
	const TPictureInfoExt &pic = req->tPic;
	st.ePicType = pic.tInfo.eType == AL_PICT_TYPE_SKIP ? AL_PICT_TYPE_P : pic.tInfo.eType;
	st.iDpbOutputDelay = int32_t(pic.uDpbOutputDelay);
	st.iRecoveryCnt = int32_t(pic.uRecoveryCnt);
	st.uPicStruct = pic.tInfo.uOutputTag;
	st.bIsIDR = (pic.tInfo.uFlags & AL_PICT_INFO_IS_IDR) != 0;
	st.uFrameInfoValue = uint16_t(AL_FRAME_INFO_INIT_QP);
	st.uStreamPartOffset = uint32_t(req->tStream.iStreamPartOffset);
	st.uTempId = pic.uTempId;
	st.uFrmRecIdx = uint64_t(req->tFrameInfo.iFrameIdx);
	st.pSrcBuf = req->tFrameInfo.pSrc;
	st.uSrcUserParam = req->tFrameInfo.uUserWord;
	st.bIsFirstSlice = 1;
	st.bIsLastSlice = 1;
	(void)ctx;
}

int32_t check_picture(TChannelCtx *ctx, TFrameRequest *req, uint32_t bits)
{
	int32_t out = 0;
	RtosLock lock(ctx->tRateCtrl.Mutex);
	ctx->tRateCtrl.pOps->pfnCheckPicture(&ctx->tRateCtrl, &req->tPic, &req->tHwStatus, bits,
	                                     &out);
	return out;
}

// A picture the decoder's buffer cannot take becomes the skipped picture when it may.
void AL_ChannelMngr_UpdateRateCtrl(TChannelCtx *ctx, TFrameRequest *req)
{
	uint32_t bits = req->uPicBytes * 8;
	int32_t out = check_picture(ctx, req, bits);
	if (out < 0 && alcodec::may_skip(ctx, req)) {
		bits = alcodec::skip_picture(ctx, req);
		req->uPicBytes = bits / 8;
		out = check_picture(ctx, req, bits);
	}
	if (out > 0)
		req->tStatus.iFiller = std::max(out, 8);
	ctx->bNoSkip = 0;
	RtosLock lock(ctx->tRateCtrl.Mutex);
	ctx->tRateCtrl.pOps->pfnUpdate(&ctx->tRateCtrl, &req->tPic, &req->tHwStatus, bits,
	                               req->tStatus.bSkipped, uint32_t(req->tStatus.iFiller) * 8);
}

// The picture's motion vectors (the reconstruction's area after its header) go into the buffer
// the stream's owner hung on it, as far as that buffer goes: its size is the owner's, not the
// channel's.
void copy_motion(TChannelCtx *ctx, const TFrameRequest *req)
{
	constexpr uint64_t kMvHeader = 256;
	const auto *aux = static_cast<const TStreamAuxMetaData *>(req->tStream.pMeta);
	if (!aux->pDestBuf || req->uRecId == uNUL)
		return;
	uint8_t *dest = AL_Buffer_GetData(aux->pDestBuf);
	uint8_t *mv = nullptr;
	AL_RefMngr_GetMvBufAddr(&ctx->tRefMngr, req->uRecId, &mv);
	uint64_t area = AL_RefMngr_GetMvBufferSize(&ctx->tRefMngr);
	if (!dest || !mv || area <= kMvHeader)
		return;
	uint64_t bytes = std::min<uint64_t>(area - kMvHeader, AL_Buffer_GetSize(aux->pDestBuf));
	std::memcpy(dest, mv + kMvHeader, size_t(bytes));
}

// The picture's QPs and tile grid, from which the encoder writes the parameter sets that go out
// with its first part.
void write_layout(const TChannelCtx *ctx, TFrameRequest *req)
{
	req->tStatus.iQP = int16_t(req->tSP.SliceQp);
	req->tStatus.uCuQpDeltaDepth = req->tSP.CuQpDeltaDepth;
	alcodec::write_tile_grid(ctx, &req->tStatus);
}

void AL_ChannelMngr_EndPicture(TChannelCtx *ctx, TFrameRequest *req)
{
	RtosLock lock(ctx->Mutex);
	ctx->iFramesCompleted++;
	write_layout(ctx, req);
	if (AL_GET_CODEC(ctx->tChanParam.eProfile) == AL_CODEC_JPEG)
		return;
	AL_ChannelMngr_UpdateRateCtrl(ctx, req);
	ctx->uLastActivitySum = req->tStatus.uSumCplx;
	if (req->tStream.pMeta) {
		copy_motion(ctx, req);
		AL_RateCtrl_WriteStatistics(&req->tHwStatus, &req->tStatus.tRcStats);
	}
	alcodec::hw_rc_end_picture(ctx, req);
	// A two-step picture told the GOP manager at the end of its first step.
	if (alcodec::two_step(req))
		return;
	RtosLock gop(ctx->tGopMngr.Mutex);
	ctx->tGopMngr.pOps->pfnUpdate(&ctx->tGopMngr, req->tStatus.bSkipped, &req->tPic,
	                              &req->tHwStatus);
	ctx->tGopMngr.pOps->pfnEndPicture(&ctx->tGopMngr, &req->tPic, 0);
}

void AL_ChannelMngr_ReleasePicture(TChannelCtx *ctx, TFrameRequest *req)
{
	TRefMngrCtx *refs = &ctx->tRefMngr;
	if (AL_GET_CODEC(ctx->tChanParam.eProfile) != AL_CODEC_JPEG) {
		for (uint8_t id : {req->uL0Id, req->uL1Id, req->uColId})
			if (id != uNUL)
				AL_RefMngr_ReleaseBufID(refs, id);
		// A two-step picture became a reference at the end of its first step.
		if (!alcodec::two_step(req)) {
			AL_RefMngr_MarkAsReady(refs, req->uRecId);
			AL_RefMngr_StorePicture(refs, &req->tPic.tInfo, req->uRecId);
		}
		AL_RefMngr_ReleaseBufID(refs, req->uRecId);
	}
	uint32_t order = req->tPic.tInfo.uSrcOrder;
	if (req->tPic.tInfo.eType == AL_PICT_TYPE_REPEAT)
		AL_SrcReorder_MarkSrcBufferAsUsed(&ctx->tSrcReorder, order);
	if (!(req->tPic.tInfo.uFlags & AL_PICT_INFO_NO_SOURCE))
		AL_SrcReorder_EndSrcBuffer(&ctx->tSrcReorder, order);
	AL_IntermMngr_ReleaseBuffer(&ctx->tIntermMngr, req->pInterm);
	req->pInterm = nullptr;
}

// The (core, slot) pairs of STEP, numbered as the scheduler numbers its cores.
TCoreSetupList step_cores(const TChannelCtx *ctx, const TFrameRequest *req, int step)
{
	TCoreSetupList cores{};
	const TCoreSetupList &rel = req->tSteps[step].tCores;
	for (int i = 0; i < rel.iCount; i++)
		CoreSetupList_Add(&cores, rel.tStages[i].iCore + ctx->uFirstCore,
		                  rel.tStages[i].iStage);
	return cores;
}

// Only the step's own interrupts: the other step of the channel's cores may still run.
void disable_step_interrupts(TChannelCtx *ctx, const TFrameRequest *req, int step)
{
	const TCoreSetupList &rel = req->tSteps[step].tCores;
	for (int i = 0; i < rel.iCount; i++) {
		TCoreManager *core = ctx->pCoreMngr + rel.tStages[i].iCore;
		if (rel.tStages[i].iStage == 0)
			AL_CoreManager_DisableEnc1Int(core);
		else
			AL_CoreManager_DisableEnc2Int(core);
	}
}

// Under the channel mutex: the status as it stands now goes out with the current stream.
void queue_output(TChannelCtx *ctx, const TFrameRequest *req)
{
	TChannelOutput *out = alcodec::take_output(ctx);
	// The preparation holds records back for every picture in flight.
	AL_Assert(out);
	out->uTag1 = req->tStream.uTag1;
	out->uTag2 = req->tStream.uTag2;
	out->tStatus = req->tStatus;
	alcodec::queue_push(ctx->tOut, out);
}

// Queues the picture's output and frees its request; the step's cores go back to the scheduler.
void finish(TChannelCtx *ctx, TFrameRequest *req, int step)
{
	TCoreSetupList cores = step_cores(ctx, req, step);
	TChannelCallBacks callbacks;
	{
		RtosLock lock(ctx->Mutex);
		queue_output(ctx, req);
		ctx->iFramesOutput++;
		req->bInUse = 0;
		callbacks = ctx->tCallBacks;
	}
	callbacks.pfnReleaseCores(callbacks.pScheduler, &cores);
}

int end_jpeg(TChannelCtx *ctx)
{
	TFrameRequest *req;
	{
		RtosLock lock(ctx->Mutex);
		req = alcodec::queue_pop(ctx->tRun[0]);
		if (!req)
			return 0;
		AL_SourceHooks_Release(req->tFrameInfo.pSrc);
		req->iCurStep++;
	}
	fill_status(ctx, req);
	TEncHwStatus hw;
	AL_EncHwStatus_Reset(&hw);
	TCoreManager *core = ctx->pCoreMngr + (ctx->tChanParam.uNumCore - 1);
	AL_CoreManager_ReadJpegStatus(core, &hw);
	int64_t room = int64_t(req->tStream.iMaxSize) - req->tStream.iOffset;
	if (int64_t(hw.uNumBytes) > room) {
		hw.uNumBytes = uint32_t(room);
		hw.bStreamFull = 1;
	}
	alcodec::add_part(req, req->tStream.iOffset, hw.uNumBytes, -1, -1);
	if (hw.bStreamFull)
		alcodec::set_error(req->tStatus, alcodec::kErrStreamOverflow);
	{
		RtosLock gop(ctx->tGopMngr.Mutex);
		ctx->tGopMngr.pOps->pfnEndPicture(&ctx->tGopMngr, &req->tPic, 0);
	}
	AL_EncHwStatus_ToCmdRegs(&hw, reinterpret_cast<uint32_t *>(req->tCmdList.pVirtualAddr[0]));
	alcodec::trace_step(ctx, req, alcodec::kTraceStageJpegEnd, 0);
	AL_ChannelMngr_EndPicture(ctx, req);
	AL_ChannelMngr_ReleasePicture(ctx, req);
	finish(ctx, req, 0);
	return 1;
}

// The running picture whose current step still waits for an end on SLOT.
TFrameRequest *running(TChannelCtx *ctx, int slot)
{
	for (TRequestQueue &queue : ctx->tRun) {
		TFrameRequest *req = alcodec::queue_front(queue);
		if (!req)
			continue;
		const TCoreSetup &setup = req->tSteps[req->iCurStep];
		if ((slot == 0 ? setup.iNumCoreSlot0 : setup.iNumCoreSlot1) > 0)
			return req;
	}
	return nullptr;
}

// Under the channel mutex: the step's last end came, and the picture moves on.
int close_step(TChannelCtx *ctx, TFrameRequest *req, int slot)
{
	int step = req->iCurStep++;
	alcodec::queue_pop(ctx->tRun[step]);
	if (step == 0 && (req->tPic.tInfo.uFlags & AL_PICT_INFO_IS_IDR))
		ctx->bIdrToggle ^= 1;
	if (slot == 0)
		alcodec::hw_rc_end_step(ctx, req);
	if ((ctx->tChanParam.eEncTools & kOptWpp) && req->iCurStep == req->iNumSteps)
		AL_CoreManager_ClearCore0(ctx->pCoreMngr);
	disable_step_interrupts(ctx, req, step);
	return step;
}

// Slice K goes out in its own stream with a status of its own; the last one ends the picture.
void CommitSlice(TChannelCtx *ctx, TFrameRequest *req, int k, int step)
{
	bool last = k == ctx->tChanParam.uNumSlices - 1;
	req->tStream = req->tSliceStreams[k];
	fill_status(ctx, req);
	TEncPicStatus &st = req->tStatus;
	// The launch closed a window too small for the slice.
	st.eErrorCode = req->tSlices[k].iRoom ? 0 : alcodec::kErrStreamOverflow;
	st.iNumParts = 0;
	st.bIsFirstSlice = k == 0;
	st.bIsLastSlice = last;
	if (k == 0 && !alcodec::two_step(req))
		AL_EncHwStatus_Reset(&req->tHwStatus);
	CmdList_MergeMultiSliceStatus(ctx, req, k);
	// Slice 0 goes out before the picture ends, with the parameter sets that list its grid.
	write_layout(ctx, req);
	alcodec::trace_step(ctx, req, alcodec::kTraceStageEnd, k);
	if (last) {
		AL_ChannelMngr_EndPicture(ctx, req);
		AL_ChannelMngr_ReleasePicture(ctx, req);
		finish(ctx, req, step);
		return;
	}
	RtosLock lock(ctx->Mutex);
	queue_output(ctx, req);
}

} // namespace

extern "C" {

int AL_ChannelMngr_EndOfStep(TChannelCtx *pCtx, int iCore, int iSlot)
{
	if (AL_GET_CODEC(pCtx->tChanParam.eProfile) == AL_CODEC_JPEG)
		return end_jpeg(pCtx);
	if (iSlot != 0 && iSlot != 1)
		return 0;
	TFrameRequest *req;
	int step;
	bool more;
	// With a stream buffer per slice the last step ends once per slice, and the slices
	// [first, end) go out now: they ended, and so did every slice before them.
	bool perSlice;
	int first = 0, end = 0;
	{
		RtosLock lock(pCtx->Mutex);
		req = running(pCtx, iSlot);
		if (!req)
			return 0;
		TCoreSetup &setup = req->tSteps[req->iCurStep];
		AL_SourceHooks_Release(req->tFrameInfo.pSrc);
		int left = --(iSlot == 0 ? setup.iNumCoreSlot0 : setup.iNumCoreSlot1);
		perSlice = req->bStreamPerSlice && req->iCurStep == req->iNumSteps - 1;
		if (perSlice)
			alcodec::end_slice(pCtx, req, iCore - pCtx->uFirstCore, &first, &end);
		bool over = perSlice ? end == pCtx->tChanParam.uNumSlices : left <= 0;
		if (!over && first == end)
			return 0;
		step = over ? close_step(pCtx, req, iSlot) : req->iCurStep;
		more = over && req->iCurStep < req->iNumSteps;
		if (more) {
			alcodec::end_first_step(pCtx, req);
			alcodec::queue_push(pCtx->tWait[1], req);
		}
	}
	if (perSlice) {
		// The last slice's output may let the scheduler free a channel being destroyed.
		int done = end == pCtx->tChanParam.uNumSlices ? 1 : 0;
		for (int k = first; k < end; k++)
			CommitSlice(pCtx, req, k, step);
		return done;
	}
	// The picture waits for its second step: the first step's cores go back.
	if (more) {
		alcodec::trace_step(pCtx, req, alcodec::kTraceStageFirstStepEnd,
		                    pCtx->tChanParam.uNumSlices - 1);
		TCoreSetupList cores = step_cores(pCtx, req, step);
		pCtx->tCallBacks.pfnReleaseCores(pCtx->tCallBacks.pScheduler, &cores);
		return 0;
	}
	fill_status(pCtx, req);
	if (!alcodec::two_step(req))
		AL_EncHwStatus_Reset(&req->tHwStatus);
	for (int k = 0; k < pCtx->tChanParam.uNumSlices; k++)
		CmdList_MergeMultiSliceStatus(pCtx, req, k);
	alcodec::trace_step(pCtx, req,
	                    alcodec::two_step(req) ? alcodec::kTraceStageTwoStepEnd
	                                           : alcodec::kTraceStageEnd,
	                    pCtx->tChanParam.uNumSlices - 1);
	AL_ChannelMngr_EndPicture(pCtx, req);
	AL_ChannelMngr_ReleasePicture(pCtx, req);
	finish(pCtx, req, step);
	return 1;
}

bool AL_ChannelMngr_GetOutput(TChannelCtx *pCtx, TOutputDelivery *pOut)
{
	RtosLock lock(pCtx->Mutex);
	TChannelOutput *out = alcodec::queue_pop(pCtx->tOut);
	if (!out) {
		if (!pCtx->bEndOfStream || pCtx->iFramesPrepared != pCtx->iFramesOutput ||
		    pCtx->bEosSent)
			return false;
		pCtx->bEosSent = 1;
		AL_RefMngr_Flush(&pCtx->tRefMngr);
		*pOut = TOutputDelivery{pCtx->tCallBacks.pfnEndEncoding,
		                        pCtx->tCallBacks.pUserEndEncoding,
		                        pCtx->uChannelId,
		                        {},
		                        0,
		                        0,
		                        1};
		return true;
	}
	*pOut = TOutputDelivery{pCtx->tCallBacks.pfnEndEncoding,
	                        pCtx->tCallBacks.pUserEndEncoding,
	                        pCtx->uChannelId,
	                        out->tStatus,
	                        out->uTag1,
	                        out->uTag2,
	                        0};
	alcodec::give_back_output(pCtx, out);
	return true;
}

} // extern "C"
