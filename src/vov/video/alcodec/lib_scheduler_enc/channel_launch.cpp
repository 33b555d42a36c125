// Starting a prepared picture: the slice parameters of the picture and of each slice, the command
// words of every slice block, the AVC slice headers in front of each slice's stream window, and
// the starts of the cores (or of the JPEG core).
#include <algorithm>
#include <cstring>

#include "src/vov/video/alcodec/lib_common/param_words.h"
#include "src/vov/video/alcodec/lib_common_enc/enc_buffers.h"
#include "src/vov/video/alcodec/lib_common_enc/source_hooks.h"
#include "src/vov/video/alcodec/lib_rtos/rtos_assert.h"
#include "src/vov/video/alcodec/lib_rtos/rtos_lock.h"
#include "src/vov/video/alcodec/lib_scheduler_enc/channel_ctx.h"
#include "src/vov/video/alcodec/lib_scheduler_enc/channel_hw_rc.h"
#include "src/vov/video/alcodec/lib_scheduler_enc/channel_queues.h"
#include "src/vov/video/alcodec/lib_scheduler_enc/channel_size_cut.h"
#include "src/vov/video/alcodec/lib_scheduler_enc/channel_skip.h"
#include "src/vov/video/alcodec/lib_scheduler_enc/channel_slices.h"
#include "src/vov/video/alcodec/lib_scheduler_enc/channel_srd.h"
#include "src/vov/video/alcodec/lib_scheduler_enc/channel_subframe.h"
#include "src/vov/video/alcodec/lib_scheduler_enc/channel_tiles.h"
#include "src/vov/video/alcodec/lib_scheduler_enc/channel_trace.h"
#include "src/vov/video/alcodec/lib_scheduler_enc/channel_two_step.h"
#include "src/vov/video/alcodec/lib_scheduler_enc/channel_watermark.h"
#include "src/vov/video/alcodec/lib_scheduler_enc/channel_wavefront.h"
#include "src/vov/video/alcodec/lib_scheduler_enc/lambdas.h"

namespace {

using alcodec::RtosLock;

constexpr int kJpegWords = 11;
constexpr uint32_t kPpsDeblockDisabled = 1u << 13;
using alcodec::param_words::kToolLoopFilter;
constexpr uint32_t kSpsTmvp = 1u << 20;
constexpr uint32_t kOptCuQpA = 1u << 0;
// The automatic QP control codes QP deltas too.
constexpr uint32_t kOptAutoQp = 1u << 3;
constexpr uint32_t kOptAutoQpFollow = 1u << 4;
constexpr uint32_t kCodecScaledQp = 3;
using alcodec::param_words::kToolWpp;

uint32_t lcus_covering(uint32_t pixels, uint8_t log2)
{
	return (pixels + (1u << log2) - 1) >> log2;
}

uint8_t tool_bit(const TEncChanParam &p, int bit)
{
	return uint8_t((p.eEncTools >> bit) & 1);
}

// The most bits one LCU may take: its samples at their depths, plus the AVC macroblock header or
// two thirds more for HEVC.
uint16_t max_lcu_bits(const TEncChanParam &p)
{
	uint32_t l = 1u << (2 * p.uMaxCuSize);
	uint32_t mode = AL_GET_CHROMA_MODE(p.ePicFormat);
	uint32_t c = mode == 0 ? 0 : mode == 1 ? l / 2 : l;
	uint32_t bits =
	        l * AL_GET_BITDEPTH_LUMA(p.ePicFormat) + c * AL_GET_BITDEPTH_CHROMA(p.ePicFormat);
	if (AL_GET_CODEC(p.eProfile) == AL_CODEC_AVC)
		return uint16_t(bits + 128);
	return uint16_t(bits * 5 / 3);
}

} // namespace

void alcodec::fill_picture_param(TChannelCtx *ctx, TFrameRequest *req)
{
	const TEncChanParam &p = ctx->tChanParam;
	TSliceParam &sp = req->tSP;
	uint32_t codec = AL_GET_CODEC(p.eProfile);
	const TPictureInfo &pic = req->tPic.tInfo;
	sp = TSliceParam{};
	sp.Codec = codec;
	sp.MinTuSize = p.uMinTuSize;
	sp.MaxTuSize = p.uMaxTuSize;
	sp.MinCuSize = p.uMinCuSize;
	sp.MaxCuSize = p.uMaxCuSize;
	sp.PicWidth = uint16_t((p.uEncWidth + 7) / 8);
	sp.PicHeight = uint16_t((p.uEncHeight + 7) / 8);
	sp.LumaBitDepth = uint8_t(AL_GET_BITDEPTH_LUMA(p.ePicFormat));
	sp.ChromaBitDepth = uint8_t(AL_GET_BITDEPTH_CHROMA(p.ePicFormat));
	sp.MaxBitDepth = std::max(sp.LumaBitDepth, sp.ChromaBitDepth);
	sp.ChromaMode = AL_GET_CHROMA_MODE(p.ePicFormat);
	bool qpTable = req->tFrameInfo.uFlags & AL_FRAME_QP_TABLE_FLAG;
	sp.CuQpDeltaDepth =
	        (p.eEncOptions & (kOptCuQpA | kOptAutoQp)) || qpTable ? p.uCuQPDeltaDepth : 0;
	// The parameter sets announce QP deltas for these options: the core codes them only when
	// its words carry the options too.
	sp.OptBit0 = (p.eEncOptions & kOptCuQpA) != 0;
	sp.OptBit3 = (p.eEncOptions & kOptAutoQp) != 0;
	// The core dequantises, codes PCM and transform-skip flags as the parameter sets say
	// only through these copies of the channel's tools.
	sp.ToolBit4 = tool_bit(p, 4);
	sp.ToolBit5 = tool_bit(p, 5);
	sp.ToolBit6 = tool_bit(p, 6);
	sp.ToolBit7 = codec == AL_CODEC_AVC ? 0 : tool_bit(p, 7);
	sp.ToolBit11 = tool_bit(p, 11);
	sp.EntropyMode = uint8_t(p.eEntropyMode);
	sp.CabacInitIdc = p.uCabacInitIdc;
	// In two steps the second step writes the stream and its own status words.
	sp.UseAllCores = !alcodec::two_step(req);
	sp.MaxLcuBits = max_lcu_bits(p);
	sp.CbSliceQpOffset = p.iCbSliceQpOffset;
	sp.CrSliceQpOffset = p.iCrSliceQpOffset;
	sp.CbPicQpOffset = p.iCbPicQpOffset;
	sp.CrPicQpOffset = p.iCrPicQpOffset;
	sp.BetaOffset = p.iBetaOffset;
	sp.TcOffset = p.iTcOffset;
	// AVC parameter sets carry no deblocking-disabled bit: the tool bit decides for both
	// codecs.
	sp.DisableLoopFilter = !(p.eEncTools & kToolLoopFilter) ||
	                       (p.uPpsParam & kPpsDeblockDisabled) || req->tPic.uSliceWord;
	sp.LcuWidth = uint16_t(lcus_covering(p.uEncWidth, p.uMaxCuSize));
	sp.LcuHeight = uint16_t(lcus_covering(p.uEncHeight, p.uMaxCuSize));
	sp.NumCore = p.uNumCore;
	sp.WppEnable = (p.eEncTools & kToolWpp) != 0;
	sp.TileWidth = sp.LcuWidth;
	sp.TileCols = sp.LcuWidth;
	int8_t maxMerge = p.MaxNumMergeCand;
	sp.MaxNumMergeCand =
	        uint8_t(maxMerge == -1 ? (pic.eType == AL_PICT_TYPE_B ? 2 : 3) : maxMerge);
	if (pic.eType == AL_PICT_TYPE_SKIP) {
		sp.SliceType = AL_PICT_TYPE_P;
		sp.SliceQp = AL_FRAME_INFO_INIT_QP;
	} else {
		sp.SliceType = uint32_t(pic.eType);
		RtosLock lock(ctx->tRateCtrl.Mutex);
		ctx->tRateCtrl.pOps->pfnGetPictureQP(&ctx->tRateCtrl, &req->tPic, &sp.SliceQp);
	}
	sp.Poc = pic.iPOC;
	const TPictureRefs &refs = req->tRefs;
	sp.Ref.RefAPresent = req->uL0Id != uNUL;
	sp.Ref.RefIdxA = refs.uRefIdxL0;
	sp.Ref.RefAPoc = std::max(refs.RefPic[AL_REF_ENTRY_L0].iPOC, 0);
	sp.Ref.RefALongTerm = refs.bL0LongTerm;
	sp.Ref.RefBPresent = req->uL1Id != uNUL;
	sp.Ref.RefIdxB = refs.uRefIdxL1;
	sp.Ref.RefBPoc = std::max(refs.RefPic[AL_REF_ENTRY_L1].iPOC, 0);
	sp.Ref.RefBLongTerm = refs.bL1LongTerm;
	sp.Ref.ColPoc = std::max(refs.RefPic[AL_REF_ENTRY_COL].iPOC, 0);
	sp.Ref.ColL0RefPoc = std::max(refs.RefPic[AL_REF_ENTRY_COL].iColRefPOC[0], 0);
	sp.Ref.ColL1RefPoc = std::max(refs.RefPic[AL_REF_ENTRY_COL].iColRefPOC[1], 0);
	sp.NumRefIdxL0Minus1 = uint8_t(std::max<int>(refs.uNumRefIdxL0, 1) - 1);
	sp.NumRefIdxL1Minus1 = uint8_t(std::max<int>(refs.uNumRefIdxL1, 1) - 1);
	sp.ColFromL0 = refs.bColFromL0;
	// A skipped picture's motion is all zero for a decoder, while its buffer holds the motion
	// of the picture it repeats: neither it nor a picture taking it as co-located picture may
	// use temporal candidates.
	bool colSkipped = req->uColId != uNUL &&
	                  alcodec::was_skipped(ctx, refs.RefPic[AL_REF_ENTRY_COL].iPOC);
	sp.TmvpEnable = (p.uSpsParam & kSpsTmvp) && pic.eType != AL_PICT_TYPE_SKIP && !colSkipped;
}

namespace {

// The block-level QP adjustment's record at the head of the QP table: thresholds around the
// activity of the last finished picture (the launching one has none yet), or the defaults while
// no picture has finished or the thresholds are not to follow the pictures.
void update_auto_qp(const TChannelCtx *ctx, const TFrameRequest *req)
{
	const TEncChanParam &p = ctx->tChanParam;
	if (!(p.eEncOptions & (kOptAutoQp | kOptAutoQpFollow)) || !req->pQpTable)
		return;
	bool first = !(p.eEncOptions & kOptAutoQpFollow) || ctx->iFramesCompleted == 0;
	bool scaled = AL_GET_CODEC(p.eProfile) == kCodecScaledQp;
	// The strength table has a row per QP: an out-of-range QP must not read past it.
	int qp = std::clamp<int>(p.tRCParam.iInitialQP, 0, scaled ? 5 * 52 - 1 : 51);
	int lcus = int(GetNumBlocks(p.uEncWidth, p.uEncHeight, p.uMaxCuSize));
	AL_UpdateAutoQpCtrl(req->pQpTable, ctx->uLastActivitySum, lcus, qp, p.tRCParam.iMinQP,
	                    p.tRCParam.iMaxQP, first, scaled, false);
}

void fill_buffer_words(TChannelCtx *ctx, TFrameRequest *req, int k, uint32_t *w)
{
	const TSrcBufAddrs &src = req->tSrc;
	w[32] = src.uPhysAddrY;
	w[33] = src.uPhysAddrUV;
	w[34] = (src.uPitchY & 0x3FFFF) | uint32_t(src.uPitchMapUV) << 19 |
	        uint32_t(src.uStorage & 7) << 28 | uint32_t(src.bMoreThan8Bits ? 1 : 0) << 31;
	w[35] = src.uPhysAddrQpTable;
	if (req->uRecId != uNUL) {
		TRecPlaneInfo info{};
		AL_RefMngr_GetFrameBufferAddrs(&ctx->tRefMngr, req->uRecId, &w[36], &w[37], &info);
		w[38] = (info.uPitchY & 0x3FFFF) | uint32_t(info.tStorage.uTiles) << 19 |
		        uint32_t(info.tStorage.uMapPlane) << 31;
		uint8_t *mv = nullptr;
		w[46] = AL_RefMngr_GetMvBufAddr(&ctx->tRefMngr, req->uRecId, &mv) + 256;
	}
	w[39] = req->tBufs[2].uPhysAddr;
	TRecPlaneInfo unused{};
	if (req->uL0Id != uNUL)
		AL_RefMngr_GetFrameBufferAddrs(&ctx->tRefMngr, req->uL0Id, &w[40], &w[41], &unused);
	if (req->uL1Id != uNUL)
		AL_RefMngr_GetFrameBufferAddrs(&ctx->tRefMngr, req->uL1Id, &w[42], &w[43], &unused);
	if (req->uColId != uNUL) {
		uint8_t *mv = nullptr;
		w[44] = AL_RefMngr_GetMvBufAddr(&ctx->tRefMngr, req->uColId, &mv) + 256;
	}
	const TStreamInfo &stream = alcodec::slice_stream(req, k);
	w[48] = stream.uPhysAddr;
	w[49] = uint32_t(stream.iMaxSize);
}

void launch_picture(TChannelCtx *ctx, TFrameRequest *req)
{
	alcodec::queue_pop(ctx->tWait[0]);
	alcodec::queue_push(ctx->tRun[0], req);
	alcodec::fill_picture_param(ctx, req);
	update_auto_qp(ctx, req);
	alcodec::srd_launch(ctx, req, &req->tSP);
	alcodec::mark_picture(ctx, req);
	const TEncChanParam &p = ctx->tChanParam;
	int slices = p.uNumSlices;
	for (int c = 0; c < p.uNumCore; c++)
		std::memset(req->tCmdList.pVirtualAddr[c], 0,
		            size_t(slices) * AL_CMD_LIST_BLOCK_SIZE);
	// The deblocking offsets may have changed at this picture (an IDR takes the saved ones).
	alcodec::fill_hdr_chan(ctx);
	alcodec::plan_slice_windows(ctx, req);
	alcodec::hw_rc_launch(ctx, req);
	bool twoStep = alcodec::two_step(req);
	// Where the slice's coded data starts in the hand-over (two steps).
	int64_t handover = 0;
	for (int k = 0; k < slices; k++) {
		TSliceParam slice = req->tSP;
		alcodec::SetSliceParam(ctx, req, k, &slice);
		alcodec::write_avc_header(ctx, req, k, &slice);
		for (int c = 0; c < p.uNumCore; c++) {
			TSliceParam sp = slice;
			alcodec::set_core_tile(ctx, c, &sp);
			alcodec::set_core_rows(ctx, c, &sp);
			auto *w = reinterpret_cast<uint32_t *>(req->tCmdList.pVirtualAddr[c] +
			                                       size_t(k) * AL_CMD_LIST_BLOCK_SIZE);
			fill_buffer_words(ctx, req, k, w);
			w[47] = alcodec::size_table_word(ctx, req, k, c);
			alcodec::hw_rc_slice(ctx, req, k, c, &sp, w);
			if (twoStep) {
				sp.CoreIdx = uint8_t(c);
				alcodec::fill_first_step_words(ctx, req, c, sp, handover, w);
			} else {
				TSliceWindow win = alcodec::core_window(ctx, req->tSlices[k], k, c);
				w[50] = uint32_t(win.iOffset);
				w[51] = uint32_t(win.iRoom);
				w[52] = w[53] = 0;
			}
			SliceParamToCmdRegsEnc1(&sp, w, req->tBufs);
			if (sp.Codec == AL_CODEC_AVC && !twoStep)
				SliceParamToCmdRegsEnc2(&sp, w);
		}
		if (twoStep) {
			alcodec::fill_second_step_block(ctx, req, k, slice);
			handover += alcodec::handover_bytes(ctx, slice);
		}
		if (k == 0)
			req->tSP.NalUnitType = slice.NalUnitType;
	}
	alcodec::trace_step(ctx, req, alcodec::kTraceStageLaunch, slices - 1);
	const TCoreSetup &step = req->tSteps[req->iCurStep];
	AL_CoreManager_EnableInterrupts(ctx->pCoreMngr, p.uNumCore, false, step.iNumCoreSlot0 > 0,
	                                step.iNumCoreSlot1 > 0);
	for (int c = 0; c < p.uNumCore; c++) {
		AL_SourceHooks_PreLaunch(req->tFrameInfo.pSrc, 2 << p.uMaxCuSize);
		StartEncodeWithCommandList(ctx->pCoreMngr + c, req->tCmdList.uPhysicalAddr[c],
		                           req->tCmdList.pVirtualAddr[c], 0);
	}
}

void launch_jpeg(TChannelCtx *ctx, TFrameRequest *req)
{
	alcodec::queue_pop(ctx->tWait[0]);
	alcodec::queue_push(ctx->tRun[0], req);
	const TEncChanParam &p = ctx->tChanParam;
	TJpegParam jp{};
	jp.uOne = 1;
	jp.LossLess = p.LossLess;
	jp.RestartInterval = p.RestartInterval;
	jp.AspectRatioUnit = p.AspectRatioUnit;
	jp.ChromaMode = AL_GET_CHROMA_MODE(p.ePicFormat);
	jp.NumComponents = jp.ChromaMode ? 3 : 1;
	AL_Assert(jp.ChromaMode <= 2);
	jp.Width = p.uEncWidth;
	jp.Height = p.uEncHeight;
	jp.X_Density = p.X_Density;
	jp.Y_Density = p.Y_Density;
	jp.Pitch = uint16_t(req->tSrc.uPitchY);
	// The request's own block: the end of the picture writes the status beside these words for
	// the traces.
	auto *words = reinterpret_cast<uint32_t *>(req->tCmdList.pVirtualAddr[0]);
	std::memset(words, 0, AL_CMD_LIST_BLOCK_SIZE);
	JpegParamToCtrlRegs(&jp, words);
	words[4] = req->tSrc.uPhysAddrY;
	words[5] = req->tSrc.uPhysAddrUV;
	words[6] = req->tBufs[2].uPhysAddr;
	words[7] = req->tStream.uPhysAddr;
	words[8] = uint32_t(req->tStream.iMaxSize);
	words[9] = uint32_t(req->tStream.iOffset);
	words[10] = uint32_t(req->tStream.iMaxSize - req->tStream.iOffset);
	static_assert(kJpegWords <= AL_CMD_BLOCK_WORDS);
	alcodec::trace_step(ctx, req, alcodec::kTraceStageJpegLaunch, 0);
	TCoreManager *core = ctx->pCoreMngr + (p.uNumCore - 1);
	AL_CoreManager_EnableEnc1Int(core);
	AL_SourceHooks_PreLaunch(req->tFrameInfo.pSrc, 2 << p.uMaxCuSize);
	AL_CoreManager_StartJpeg(core, words);
}

} // namespace

namespace {

bool lists_slot(const TCoreSetupList &list, int slot)
{
	for (int i = 0; i < list.iCount; i++)
		if (list.tStages[i].iStage == slot)
			return true;
	return false;
}

// The front request waiting for step SLOT + 1 when the scheduler gave that step its cores.
TFrameRequest *launchable(TChannelCtx *ctx, const TCoreSetupList &given, int slot)
{
	TFrameRequest *req = alcodec::queue_front(ctx->tWait[slot]);
	if (!req || !req->bPrepared || !lists_slot(given, slot))
		return nullptr;
	return lists_slot(req->tSteps[req->iCurStep].tCores, slot) ? req : nullptr;
}

} // namespace

extern "C" void AL_ChannelMngr_LaunchStep(TChannelCtx *pCtx, const TCoreSetupList *pCoreList)
{
	RtosLock lock(pCtx->Mutex);
	if (AL_GET_CODEC(pCtx->tChanParam.eProfile) == AL_CODEC_JPEG) {
		TFrameRequest *req = alcodec::queue_front(pCtx->tWait[0]);
		if (req && req->bPrepared && pCoreList->iCount > 0)
			launch_jpeg(pCtx, req);
		return;
	}
	TFrameRequest *first = launchable(pCtx, *pCoreList, 0);
	TFrameRequest *second = launchable(pCtx, *pCoreList, 1);
	if (!first && !second)
		return;
	// Only the cores the scheduler gave: a second step alone leaves the channel's other cores
	// to other channels, whose running jobs a reset would abort.
	uint32_t reset = 0;
	for (int i = 0; i < pCoreList->iCount; i++) {
		int c = pCoreList->tStages[i].iCore - pCtx->uFirstCore;
		if (c < 0 || c >= pCtx->tChanParam.uNumCore || (reset & (1u << c)))
			continue;
		reset |= 1u << c;
		AL_CoreManager_ResetCore(pCtx->pCoreMngr + c);
	}
	if (first)
		launch_picture(pCtx, first);
	if (second)
		alcodec::launch_second_step(pCtx, second);
}
