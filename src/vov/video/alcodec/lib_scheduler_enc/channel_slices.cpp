#include "src/vov/video/alcodec/lib_scheduler_enc/channel_slices.h"

#include <algorithm>
#include <cstring>

#include "src/vov/video/alcodec/lib_common/param_words.h"
#include "src/vov/video/alcodec/lib_scheduler_enc/channel_subframe.h"

namespace alcodec {

namespace {

// A slice header may reach this far below the first slice's offset (the parameter sets and SEI
// lie below).
constexpr int32_t kFirstHeaderRoom = 256;
using alcodec::param_words::kOptWpp;
// Between two slices' windows: the next slice's header goes here.
constexpr int32_t kSliceGap = 32;
// The core stays 64 bytes below its window's end; a smaller window cannot hold a slice.
constexpr int64_t kMinWindow = 64;

uint32_t lcu_log2(const TChannelCtx *ctx)
{
	return ctx->tChanParam.uMaxCuSize;
}

int64_t raw_lcu_bytes(const TEncChanParam &p)
{
	int64_t samples = int64_t(1) << (2 * p.uMaxCuSize);
	switch (AL_GET_CHROMA_MODE(p.ePicFormat)) {
	case 0:
		break;
	case 1:
		samples = samples * 3 / 2;
		break;
	default:
		samples *= 2;
		break;
	}
	return int64_t(AL_GET_BITDEPTH_LUMA(p.ePicFormat)) * samples / 8;
}

// Such a picture is coded without the size cut, the frame mode, global motion and the QP table
// (words 25, 26, 96 and 97, and the QP table's pair of flags in word 9).
void clear_for_flag8(TSliceParam &sp)
{
	sp.PicFlag8 = 1;
	sp.SliceSize = 0;
	sp.SliceSizeMargin = 0;
	sp.FrameValueA = 0;
	sp.FrameModeA = 0;
	sp.GmvL0X = sp.GmvL0Y = sp.GmvL1X = sp.GmvL1Y = 0;
	sp.OptBit0 = 0;
	sp.FrameFlag0 = 0;
}

} // namespace

namespace {

// A window too small to hold a slice is closed and marks the picture.
int64_t usable_window(TFrameRequest *req, int64_t room)
{
	int64_t avail = room / 32 * 32;
	if (avail >= kMinWindow)
		return avail;
	req->tStatus.eErrorCode = kErrStreamOverflow;
	return 0;
}

} // namespace

void plan_slice_windows(TChannelCtx *pCtx, TFrameRequest *pReq)
{
	const TEncChanParam &p = pCtx->tChanParam;
	if (pReq->bStreamPerSlice) {
		for (int k = 0; k < p.uNumSlices; k++) {
			const TStreamInfo &own = pReq->tSliceStreams[k];
			int64_t room = int64_t(own.iMaxSize) - own.iOffset;
			pReq->tSlices[k] =
			        TSliceWindow{own.iOffset, int32_t(usable_window(pReq, room)), 0};
		}
		return;
	}
	int s = p.uNumSlices;
	int64_t w = (p.uEncWidth + (1 << lcu_log2(pCtx)) - 1) >> lcu_log2(pCtx);
	int h = int((p.uEncHeight + (1 << lcu_log2(pCtx)) - 1) >> lcu_log2(pCtx));
	int64_t lcuBytes = raw_lcu_bytes(p);
	int64_t rawLeft = 0;
	auto rows = [&](int k) { return slice_first_row(p, k + 1, h) - slice_first_row(p, k, h); };
	for (int k = 0; k < s; k++)
		rawLeft += rows(k) * w * lcuBytes;
	int64_t cur = pReq->tStream.iOffset;
	int64_t end = pReq->tStream.iMaxSize;
	for (int k = 0; k < s; k++) {
		int64_t raw = rows(k) * w * lcuBytes;
		int64_t room = std::max<int64_t>(end - cur - int64_t(s - 1 - k) * kSliceGap, 0);
		int64_t share = rawLeft > 0 ? room * raw / rawLeft : 0;
		int64_t avail = usable_window(pReq, std::min(raw, share));
		pReq->tSlices[k] = TSliceWindow{int32_t(cur), int32_t(avail), 0};
		rawLeft -= raw;
		cur = (cur + avail + 31) / 32 * 32 + kSliceGap;
	}
}

int slice_first_row(const TEncChanParam &p, int iSlice, int iRows)
{
	int64_t s = std::max<int64_t>(p.uNumSlices, 1);
	if (iSlice >= s)
		return iRows;
	int64_t first = int64_t(iSlice) * iRows / s;
	bool wavefront = AL_GET_CODEC(p.eProfile) == AL_CODEC_HEVC && (p.eEncTools & kOptWpp);
	int64_t n = wavefront ? std::max<int64_t>(p.uNumCore, 1) : 1;
	return int(first / n * n);
}

void SetSliceParam(TChannelCtx *pCtx, const TFrameRequest *pReq, int iSlice, TSliceParam *pSP)
{
	const TEncChanParam &p = pCtx->tChanParam;
	int s = p.uNumSlices;
	uint32_t w = pSP->LcuWidth;
	int h = pSP->LcuHeight;
	uint32_t start = uint32_t(slice_first_row(p, iSlice, h));
	uint32_t end = uint32_t(slice_first_row(p, iSlice + 1, h));
	pSP->SliceFirstLcu = pSP->CoreFirstLcu = start * w;
	pSP->SliceLastLcu = end * w - 1;
	pSP->SliceNumRows = uint16_t(end - start);
	pSP->NumLcu = w * (end - start);
	pSP->LastSlice = iSlice == s - 1;
	pSP->L0IsLongTerm = pReq->tRefs.bL0LongTerm;
	pSP->L1IsLongTerm = pReq->tRefs.bL1LongTerm;
	bool intra = pSP->SliceType == AL_PICT_TYPE_I;
	int t = pSP->SliceType == AL_PICT_TYPE_B ? 0 : 1;
	auto range = [&](int16_t asked, uint16_t limit) {
		return intra ? uint16_t(0)
		             : uint16_t(std::min<int>(std::max<int16_t>(asked, 0), limit));
	};
	pSP->SearchRangeX = range(p.pMeRange[t][0], pCtx->uMeLimitX[t]);
	pSP->SearchRangeY = range(p.pMeRange[t][1], pCtx->uMeLimitY[t]);
	bool window = !intra && (pSP->OptBit5 || pSP->OptBit17 || pSP->Codec == AL_CODEC_AVC);
	pSP->MeWindowX = window ? pCtx->uMeLimitX[t] : 0;
	pSP->MeWindowY = window ? pCtx->uMeLimitY[t] : 0;
	if (p.uSliceSize) {
		pSP->SliceSize = p.uSliceSize;
		pSP->SliceSizeMargin = 32;
	}
	pSP->Flag114 = pSP->ToolBit5 && ((pReq->tFrameInfo.uFlags & AL_FRAME_FORCE_LOAD_FLAG) ||
	                                 pCtx->iFramesCompleted == 0 || pSP->SliceFirstLcu == 0);
	if (pReq->tPic.tInfo.uFlags & AL_PICT_INFO_PIC_FLAG8)
		clear_for_flag8(*pSP);
}

TSliceHdrFrame hdr_frame(const TFrameRequest *pReq)
{
	return TSliceHdrFrame{&pReq->tPic, uint16_t(AL_FRAME_INFO_INIT_QP), &pReq->tRefs,
	                      pReq->uNumRef};
}

int32_t lowest_header_byte(const TFrameRequest *pReq, int iSlice)
{
	if (iSlice == 0 || pReq->bStreamPerSlice)
		return std::max(slice_stream(pReq, iSlice).iOffset - kFirstHeaderRoom, 0);
	const TSliceWindow &prev = pReq->tSlices[iSlice - 1];
	return prev.iOffset + prev.iRoom;
}

void write_avc_header(TChannelCtx *pCtx, TFrameRequest *pReq, int iSlice, TSliceParam *pSP)
{
	if (pSP->Codec != AL_CODEC_AVC)
		return;
	TSliceWindow &win = pReq->tSlices[iSlice];
	TSliceHdrFrame frame = hdr_frame(pReq);
	TSliceHdrDest dest{slice_stream(pReq, iSlice).pVirtAddr, win.iOffset,
	                   lowest_header_byte(pReq, iSlice), win.iOffset + win.iRoom};
	int32_t size =
	        win.iRoom ? GenerateAvcSliceHeader(&pCtx->tHdrChan, &frame, pSP, &dest, 1) : -1;
	if (size < 0) {
		win.iRoom = 0;
		pReq->tStatus.eErrorCode = kErrStreamOverflow;
		size = 0;
	}
	win.iHdrSize = size;
	pSP->Enc2Value = uint16_t(size);
}

void set_error(TEncPicStatus &status, uint32_t code)
{
	if (status.eErrorCode == 0)
		status.eErrorCode = code;
}

void add_part(TFrameRequest *req, int64_t offset, int64_t size, int32_t nal, int32_t type)
{
	TStreamInfo &s = req->tStream;
	TEncPicStatus &st = req->tStatus;
	int64_t cap =
	        (int64_t(s.tEntry.uSize) - s.iStreamPartOffset) / int64_t(sizeof(TStreamPart));
	if (st.iNumParts >= cap) {
		set_error(st, alcodec::kErrTooManySlices);
		return;
	}
	int64_t lo = std::clamp<int64_t>(offset, 0, s.iMaxSize);
	int64_t hi = std::clamp<int64_t>(offset + size, lo, s.iMaxSize);
	if (lo != offset || hi != offset + size)
		set_error(st, alcodec::kErrStreamOverflow);
	TStreamPart part{int32_t(lo), int32_t(hi - lo), nal, type};
	std::memcpy(s.pVirtAddr + s.iStreamPartOffset + size_t(st.iNumParts) * sizeof(TStreamPart),
	            &part, sizeof(part));
	st.iNumParts++;
}

void fill_hdr_chan(TChannelCtx *ctx)
{
	const TEncChanParam &p = ctx->tChanParam;
	TSliceHdrChan &h = ctx->tHdrChan;
	h.iLayerID = p.iLayerID;
	h.uMaxCuSize = p.uMaxCuSize;
	h.uSpsParam = p.uSpsParam;
	h.uPpsParam = p.uPpsParam;
	h.eEncTools = p.eEncTools;
	h.eEntropyMode = uint8_t(p.eEntropyMode);
	h.uParamSetId = ctx->uParamSetId;
	h.iBetaOffset = p.iBetaOffset;
	h.iTcOffset = p.iTcOffset;
	h.uNumCore = p.uNumCore;
	h.uGopMode = p.tGopParam.eMode;
	h.pSkipTileSizes = ctx->uSkipTileSizes;
	h.iNumSkipTiles = ctx->tSkipPict.iNumTiles;
}

} // namespace alcodec
