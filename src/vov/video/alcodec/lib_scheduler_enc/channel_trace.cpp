#include "src/vov/video/alcodec/lib_scheduler_enc/channel_trace.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "src/vov/video/alcodec/lib_common_enc/enc_buffers.h"
#include "src/vov/video/alcodec/lib_scheduler_enc/channel_two_step.h"

namespace {

constexpr uint64_t kHwRcBytes = 4 * AL_TRACE_HWRC_WORDS;
// The step's EP1 (lambdas and scaling lists) is the table the core reads: always traced.
constexpr uint32_t kEp1Flags = 0x01;
// Both halves of a core's rate-control record are traced.
constexpr uint32_t kHwRcFlags = 0x03;

// A reconstructed picture's planes: luma up to the chroma address, chroma as large as the
// sampling makes it (the buffer may hold more after it).
TTracePic pic_of(TChannelCtx *ctx, uint8_t uId)
{
	const uint32_t eChroma = AL_GET_CHROMA_MODE(ctx->tChanParam.ePicFormat);
	TTracePic pic{};
	if (uId == uNUL)
		return pic;
	uint32_t uY = 0;
	uint32_t uC = 0;
	TRecPlaneInfo info{};
	AL_RefMngr_GetFrameBufferAddrs(&ctx->tRefMngr, uId, &uY, &uC, &info);
	const uint8_t *pVirt = AL_RefMngr_GetBufferVirtAddr(&ctx->tRefMngr, uId);
	const uint64_t uSize = AL_RefMngr_GetFrameBufferSize(&ctx->tRefMngr);
	const uint64_t uLuma = uC - uY;
	pic.tY = {pVirt, uLuma};
	const uint64_t uChroma = eChroma == AL_CHROMA_4_2_0  ? uLuma / 2
	                         : eChroma == AL_CHROMA_MONO ? 0
	                                                     : uLuma;
	pic.tC = {pVirt + uLuma, std::min(uChroma, uSize - uLuma)};
	return pic;
}

TTraceMem mv_of(TChannelCtx *ctx, uint8_t uId)
{
	if (uId == uNUL)
		return {};
	uint8_t *pVirt = nullptr;
	AL_RefMngr_GetMvBufAddr(&ctx->tRefMngr, uId, &pVirt);
	return {pVirt, AL_RefMngr_GetMvBufferSize(&ctx->tRefMngr)};
}

std::vector<TTraceStreamPart> parts_of(const TFrameRequest *req)
{
	std::vector<TTraceStreamPart> parts;
	const TStreamInfo &s = req->tStream;
	for (int32_t i = 0; i < req->tStatus.iNumParts; i++) {
		TStreamPart part;
		std::memcpy(&part, s.pVirtAddr + s.iStreamPartOffset + size_t(i) * sizeof part,
		            sizeof part);
		parts.push_back({uint64_t(part.iOffset), uint64_t(part.iSize)});
	}
	return parts;
}

} // namespace

void alcodec::trace_step(TChannelCtx *ctx, TFrameRequest *req, int32_t iStage, int32_t iSlice)
{
	if (!ctx->tTrace.pfnTrace)
		return;
	const TEncChanParam &p = ctx->tChanParam;
	TEncTraceBuffers b{};
	b.pSrc = req->tFrameInfo.pSrc;
	b.eSrcMode = p.eSrcMode;
	b.tQp = {req->pQpTable,
	         AL_GetAllocSizeEP2(p.uEncWidth, p.uEncHeight, AL_GET_CODEC(p.eProfile))};
	b.tScl = {AL_IntermMngr_GetEP1VirtAddr(&ctx->tIntermMngr, req->pInterm),
	          AL_GetAllocSizeEP1()};
	b.uSclFlags = kEp1Flags;
	b.tRefA = pic_of(ctx, req->uL0Id);
	b.tRefB = pic_of(ctx, req->uL1Id);
	b.tMvCol = mv_of(ctx, req->uColId);
	b.bRcWordsEnable = req->pEP3 != nullptr;
	for (int c = 0; b.bRcWordsEnable && c < p.uNumCore; c++) {
		b.tHwRc[c] = {req->pEP3 + kHwRcBytes * c, kHwRcBytes};
		b.uHwRcFlags[c] = kHwRcFlags;
	}
	b.bSrd = ctx->pSrd != nullptr;
	b.tSrd = {ctx->pSrd, ctx->uSrdSize};
	b.tRec = pic_of(ctx, req->uRecId);
	b.tStream = {req->tStream.pVirtAddr, uint64_t(req->tStream.iMaxSize)};
	if (AL_GET_CODEC(p.eProfile) == AL_CODEC_JPEG) {
		// The JPEG core reads its tables from the EP1 area and writes its file from the
		// buffer's offset on.
		b.tJpegTables = b.tScl;
		const TStreamInfo &s = req->tStream;
		b.tStream = {s.pVirtAddr + s.iOffset, uint64_t(s.iMaxSize - s.iOffset)};
	}
	std::vector<TTraceStreamPart> parts = parts_of(req);
	b.pStreamParts = parts.data();
	b.iNumStreamParts = int32_t(parts.size());
	b.tMv = mv_of(ctx, req->uRecId);
	b.bTwoStep = req->iNumSteps > 1;
	const int iCmd2Cores = b.bTwoStep ? alcodec::second_step_cores(ctx, req) : 0;
	for (int c = 0; c < AL_CMD_LIST_MAX_CORES; c++)
		b.iCmd2Entry[c] = c < iCmd2Cores ? alcodec::second_step_first_block(ctx, c) : -1;
	b.bUseAllCores = req->tSP.UseAllCores;
	if (!b.bUseAllCores) {
		// The first step's hand-over to the second: what each core left of its rows.
		uint8_t *pMap = nullptr;
		uint8_t *pData = nullptr;
		AL_IntermMngr_GetCompMapLocation(&ctx->tIntermMngr, req->pInterm, &pMap);
		AL_IntermMngr_GetCompDataLocation(&ctx->tIntermMngr, req->pInterm, &pData);
		b.tCompMap = {pMap, ctx->tIntermMngr.uCompMapSize};
		b.tCompData = {pData, ctx->tIntermMngr.uCompDataSize};
	}
	b.bRecCompressed = 0;
	b.bNotOptBit6 = req->tSP.NotOptBit6;
	b.bNotOptBit7 = req->tSP.NotOptBit7;
	b.bTraceChroma = AL_GET_CHROMA_MODE(p.ePicFormat) != AL_CHROMA_MONO;

	TTraceRecord r{};
	r.pUser = ctx->tTrace.pUser;
	r.uFrameInfoFlags = req->tPic.tInfo.uFlags;
	r.pCmdList = &req->tCmdList;
	r.iFirstCore = ctx->uFirstCore;
	r.iSlice = iSlice;
	// A JPEG picture's block is the request's first, whichever core runs it.
	r.iNumCore = AL_GET_CODEC(p.eProfile) == AL_CODEC_JPEG ? 1 : p.uNumCore;
	r.iNumSlices = p.uNumSlices;
	r.iStage = iStage;
	r.uFrameId = req->uFrameId;
	r.pBufs = req->tBufs;
	r.pSrc = req->tFrameInfo.pSrc;
	r.uStreamPhysAddr = req->tStream.uPhysAddr;
	r.iStreamMaxSize = req->tStream.iMaxSize;
	r.iStreamOffset = req->tStream.iOffset;
	r.pTraceBufs = &b;
	// Every core of the picture ran its own list; the last core's call closes the picture.
	for (int c = 0; c < r.iNumCore; c++) {
		r.iCore = c;
		ctx->tTrace.pfnTrace(&r, 0);
	}
}
