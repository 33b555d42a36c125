/*
 * Codes a picture in two steps over the cores of a channel. The hand-over addresses must be
 * fetched first, because both word fillers derive their addresses from them. A core's command list
 * holds its first-step blocks at the slice index, while its second-step blocks start where its
 * share begins. Launching moves the request between queues and starts the cores that take part.
 * Ending the first step merges the statistics of all cores before the GOP manager sees them, then
 * frees the reconstruction for use as a reference.
 */
#include "src/vov/video/alcodec/lib_scheduler_enc/channel_two_step.h"

#include <algorithm>

#include "src/vov/video/alcodec/lib_common_enc/enc_buffers.h"
#include "src/vov/video/alcodec/lib_common_enc/enc_utils.h"
#include "src/vov/video/alcodec/lib_rtos/rtos_assert.h"
#include "src/vov/video/alcodec/lib_rtos/rtos_lock.h"
#include "src/vov/video/alcodec/lib_scheduler_enc/channel_queues.h"
#include "src/vov/video/alcodec/lib_scheduler_enc/channel_subframe.h"
#include "src/vov/video/alcodec/lib_scheduler_enc/channel_trace.h"

namespace alcodec {

namespace {

// Each core's record of a slice row in the hand-over area.
constexpr uint32_t kHandoverSlot = 32;

uint8_t channel_cores(const TChannelCtx *ctx)
{
	return ctx->tChanParam.uNumCore;
}

uint16_t num_slices(const TChannelCtx *ctx)
{
	return ctx->tChanParam.uNumSlices;
}

uint32_t first_row(const TSliceParam &sp)
{
	return sp.LcuWidth ? sp.SliceFirstLcu / sp.LcuWidth : 0;
}

uint8_t *block(const TFrameRequest *req, int core, int index)
{
	return req->tCmdList.pVirtualAddr[core] + size_t(index) * AL_CMD_LIST_BLOCK_SIZE;
}

int second_step_index(const TChannelCtx *ctx, int slice)
{
	return SliceShareEnd(channel_cores(ctx), num_slices(ctx), uint16_t(slice));
}

} // namespace

void take_handover_areas(TChannelCtx *pCtx, TFrameRequest *pReq)
{
	uint8_t *unused = nullptr;
	pReq->uHandoverPhys =
	        AL_IntermMngr_GetCompMapLocation(&pCtx->tIntermMngr, pReq->pInterm, &unused);
	pReq->uCompDataPhys =
	        AL_IntermMngr_GetCompDataLocation(&pCtx->tIntermMngr, pReq->pInterm, &unused);
}

// The per-LCU size is held in 64 bits, so the product over columns and rows is not cut to 32 bits
// before the caller checks it.
int64_t handover_bytes(const TChannelCtx *pCtx, const TSliceParam &tSP)
{
	const TEncChanParam &p = pCtx->tChanParam;
	int64_t lcu =
	        GetLcuCompDataSize(1 << p.uMaxCuSize, uint8_t(AL_GET_BITDEPTH_LUMA(p.ePicFormat)),
	                           AL_EChromaMode(AL_GET_CHROMA_MODE(p.ePicFormat)), true);
	return lcu * tSP.TileWidth * tSP.SliceNumRows;
}

void fill_first_step_words(const TChannelCtx *pCtx, const TFrameRequest *pReq, int iCore,
                           const TSliceParam &tSP, int64_t iOffset, uint32_t *pWords)
{
	// The first step writes no stream: its words name none.
	pWords[48] = pWords[49] = pWords[50] = 0;
	// Rounded down to whole 32-byte units, so 1000 bytes become 992 and the stated room never
	// exceeds the real one.
	int64_t room = handover_bytes(pCtx, tSP) / 32 * 32;
	// Word 51 holds 32 bits, so the range is checked before the cast could drop high bits.
	AL_Assert(room >= 0 && room <= INT32_MAX);
	pWords[51] = uint32_t(room);
	// Slots are ordered by picture row, then by core. With 4 cores, a slice starting at row 3
	// gives core 1 the offset (3 * 4 + 1) * 32 = 416.
	uint64_t slot =
	        (uint64_t(first_row(tSP)) * channel_cores(pCtx) + uint64_t(iCore)) * kHandoverSlot;
	pWords[52] = uint32_t(pReq->uHandoverPhys + slot);
	pWords[53] = pReq->uCompDataPhys;
	pWords[54] = uint32_t(iOffset);
}

void fill_second_step_block(const TChannelCtx *pCtx, TFrameRequest *pReq, int iSlice,
                            const TSliceParam &tSP)
{
	// Slices go round the cores: with 4 cores, slice 5 lands in the list of core 1.
	auto *w = reinterpret_cast<uint32_t *>(
	        block(pReq, iSlice % channel_cores(pCtx), second_step_index(pCtx, iSlice)));
	// No core index is added here: the second step starts at core 0's slot of the slice's first
	// row, since it reads what every core left. In the case of row 3 and 4 cores that is offset
	// 384.
	uint64_t slots = uint64_t(first_row(tSP)) * channel_cores(pCtx) * kHandoverSlot;
	w[58] = uint32_t(pReq->uHandoverPhys + slots);
	w[59] = pReq->uCompDataPhys;
	const TSliceWindow &win = pReq->tSlices[iSlice];
	const TStreamInfo &stream = slice_stream(pReq, iSlice);
	w[60] = stream.uPhysAddr;
	w[61] = uint32_t(stream.iMaxSize);
	w[62] = uint32_t(win.iOffset);
	w[63] = uint32_t(win.iRoom);
	SliceParamToCmdRegsEnc2(&tSP, w);
}

const uint8_t *slice_block(const TChannelCtx *pCtx, const TFrameRequest *pReq, int iSlice)
{
	if (!two_step(pReq))
		return block(pReq, 0, iSlice);
	return block(pReq, iSlice % channel_cores(pCtx), second_step_index(pCtx, iSlice));
}

int second_step_cores(const TChannelCtx *pCtx, const TFrameRequest *pReq)
{
	return std::min<int>(channel_cores(pCtx), pReq->tSteps[1].iNumCoreSlot1);
}

int second_step_first_block(const TChannelCtx *pCtx, int iCore)
{
	return SliceShareEnd8(channel_cores(pCtx), num_slices(pCtx), uint8_t(iCore));
}

void launch_second_step(TChannelCtx *pCtx, TFrameRequest *pReq)
{
	queue_pop(pCtx->tWait[1]);
	// The request is on the run queue before any core starts, so it is already there when the
	// first end arrives.
	queue_push(pCtx->tRun[1], pReq);
	// Read once before the loop, because ending cores count this number down and a bound read
	// again could leave later cores unstarted.
	int cores = second_step_cores(pCtx, pReq);
	for (int c = 0; c < cores; c++) {
		size_t offset = size_t(second_step_first_block(pCtx, c)) * AL_CMD_LIST_BLOCK_SIZE;
		TCoreManager *core = pCtx->pCoreMngr + c;
		// The interrupt is unmasked before the start, so that even a very short run cannot end
		// while its interrupt is still masked.
		AL_CoreManager_EnableEnc2Int(core);
		// Both addresses carry the same offset: the core fetches the block by the physical one,
		// and the manager keeps the virtual one for the CPU.
		AL_CoreManager_StartEnc2(core, pReq->tCmdList.uPhysicalAddr[c] + uint32_t(offset),
		                         pReq->tCmdList.pVirtualAddr[c] + offset);
	}
}

void end_first_step(TChannelCtx *pCtx, TFrameRequest *pReq)
{
	// Each core counted its own rows of every slice.
	AL_EncHwStatus_Reset(&pReq->tHwStatus);
	// All cores have a block for every slice in this step, hence the full cores by slices walk and
	// not the modulo sharing of the second step.
	for (int c = 0; c < channel_cores(pCtx); c++)
		for (int k = 0; k < num_slices(pCtx); k++) {
			TEncHwStatus rows;
			AL_EncHwStatus_Reset(&rows);
			AL_EncHwStatus_FromCmdList(block(pReq, c, k), &rows);
			AL_EncHwStatus_Merge(&pReq->tHwStatus, &rows);
		}
	{
		// The lock covers just the two GOP manager calls and is released before the reference
		// manager is entered. The update comes first, so the picture's statistics are in before it
		// is ended.
		RtosLock gop(pCtx->tGopMngr.Mutex);
		pCtx->tGopMngr.pOps->pfnUpdate(&pCtx->tGopMngr, 0, &pReq->tPic, &pReq->tHwStatus);
		pCtx->tGopMngr.pOps->pfnEndPicture(&pCtx->tGopMngr, &pReq->tPic, 0);
	}
	// The next picture's first step may take it as a reference before this one's stream is
	// written.
	AL_RefMngr_MarkAsReady(&pCtx->tRefMngr, pReq->uRecId);
	AL_RefMngr_StorePicture(&pCtx->tRefMngr, &pReq->tPic.tInfo, pReq->uRecId);
}

} // namespace alcodec
