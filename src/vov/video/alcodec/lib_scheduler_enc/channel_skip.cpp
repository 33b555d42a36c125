#include "src/vov/video/alcodec/lib_scheduler_enc/channel_skip.h"

#include <algorithm>
#include <climits>
#include <iterator>

#include "src/vov/video/alcodec/lib_encode/nal_writer.h"
#include "src/vov/video/alcodec/lib_rtos/rtos_lock.h"
#include "src/vov/video/alcodec/lib_scheduler_enc/channel_slices.h"
#include "src/vov/video/alcodec/lib_scheduler_enc/channel_tiles.h"
#include "src/vov/video/alcodec/lib_scheduler_enc/channel_two_step.h"

namespace {

using alcodec::RtosLock;

constexpr int32_t kNoPoc = INT32_MIN;

// The pre-coded data escaped at the writer; each HEVC tile's escaped size goes to the entry
// points of the header written after.
void write_data(TChannelCtx *ctx, TBitStreamLite *bs)
{
	const TSkippedPicture &skip = ctx->tSkipPict;
	int zeros = 0;
	if (skip.iNumTiles == 0) {
		AL_WriteEscapedBytes(bs, skip.pBuffer, (skip.iNumBits + 7) / 8, &zeros);
		return;
	}
	const uint8_t *tile = skip.pBuffer;
	int tiles = std::min(skip.iNumTiles, AL_SKIP_MAX_TILES);
	for (int i = 0; i < tiles; i++) {
		int before = AL_BitStreamLite_GetBitsCount(bs) / 8;
		AL_WriteEscapedBytes(bs, tile, skip.iTileSizes[i], &zeros);
		ctx->uSkipTileSizes[i] = uint32_t(AL_BitStreamLite_GetBitsCount(bs) / 8 - before);
		tile += skip.iTileSizes[i];
	}
}

// One slice over the whole picture.
void whole_picture_slice(TSliceParam &sp)
{
	uint32_t lcus = uint32_t(sp.LcuWidth) * sp.LcuHeight;
	sp.SliceFirstLcu = sp.CoreFirstLcu = 0;
	sp.SliceLastLcu = lcus - 1;
	sp.SliceNumRows = sp.LcuHeight;
	sp.NumLcu = lcus;
	sp.LastSlice = 1;
}

int32_t write_header(TChannelCtx *ctx, TFrameRequest *req, TSliceParam &sp, int32_t start,
                     int32_t end)
{
	TSliceHdrFrame frame = alcodec::hdr_frame(req);
	TSliceHdrDest dest{req->tStream.pVirtAddr, start, alcodec::lowest_header_byte(req, 0), end};
	if (sp.Codec == AL_CODEC_AVC)
		return GenerateAvcSliceHeader(&ctx->tHdrChan, &frame, &sp, &dest, 1);
	TSliceParts parts{};
	return GenerateHevcSliceHeader(&ctx->tHdrChan, &frame, &sp, &parts, &dest);
}

} // namespace

extern "C" int32_t AL_ChannelMngr_WriteSkippedPicture(TChannelCtx *pCtx, TFrameRequest *pReq)
{
	TStreamInfo &s = pReq->tStream;
	TEncPicStatus &st = pReq->tStatus;
	int32_t start = pReq->tSlices[0].iOffset;
	st.iNumParts = 0;
	st.eErrorCode = 0;
	st.ePicType = AL_PICT_TYPE_P;
	st.iQP = int16_t(pReq->tSP.SliceQp);
	if (AL_GET_CODEC(pCtx->tChanParam.eProfile) == AL_CODEC_HEVC)
		alcodec::write_tile_grid(pCtx, &st);
	else
		st.uNumTileCols = st.uNumSlices = 1;
	TBitStreamLite bs;
	AL_BitStreamLite_Init(&bs, s.pVirtAddr + start, s.iMaxSize - start);
	write_data(pCtx, &bs);
	int32_t data = AL_BitStreamLite_GetBitsCount(&bs) / 8;
	TSliceParam sp = pReq->tSP;
	whole_picture_slice(sp);
	int32_t hdr = bs.isOverflow ? -1 : write_header(pCtx, pReq, sp, start, start + data);
	if (hdr < 0) {
		alcodec::set_error(st, alcodec::kErrStreamOverflow);
		return 0;
	}
	pReq->tSP.NalUnitType = sp.NalUnitType;
	alcodec::add_part(pReq, int64_t(start) - hdr, int64_t(hdr) + data, int32_t(sp.NalUnitType),
	                  int32_t(sp.SliceType));
	TEncHwStatus &hw = pReq->tHwStatus;
	AL_EncHwStatus_Reset(&hw);
	hw.uNumBytes = uint32_t(data);
	hw.uNumLcuSkip = sp.NumLcu;
	return hdr + data;
}

namespace alcodec {

bool may_skip(const TChannelCtx *pCtx, const TFrameRequest *pReq)
{
	const TEncChanParam &p = pCtx->tChanParam;
	const TPictureInfo &pic = pReq->tPic.tInfo;
	return (p.tRCParam.eOptions & alcodec::kRcSkip) && !pCtx->bNoSkip && !p.bSubframeLatency &&
	       pCtx->hSkipPict && !(pic.uFlags & AL_PICT_INFO_IS_IDR) &&
	       pic.eType != AL_PICT_TYPE_SKIP && pReq->uL0Id != uNUL && !two_step(pReq);
}

uint32_t skip_picture(TChannelCtx *pCtx, TFrameRequest *pReq)
{
	pReq->tStatus.bSkipped = 1;
	{
		RtosLock lock(pCtx->tGopMngr.Mutex);
		pCtx->tGopMngr.pOps->pfnSkipPicture(&pCtx->tGopMngr, &pReq->tPic);
	}
	// The decoder's picture is its reference: that buffer, one more holder, is stored for it.
	TRefMngrCtx *refs = &pCtx->tRefMngr;
	AL_RefMngr_IncrementBufID(refs, pReq->uL0Id);
	AL_RefMngr_ReleaseBufID(refs, pReq->uRecId);
	pReq->uRecId = pReq->uL0Id;
	fill_picture_param(pCtx, pReq);
	pCtx->iSkippedPocs[pCtx->uNextSkippedPoc] = pReq->tPic.tInfo.iPOC;
	pCtx->uNextSkippedPoc = uint8_t((pCtx->uNextSkippedPoc + 1) % AL_SKIPPED_POCS);
	return uint32_t(AL_ChannelMngr_WriteSkippedPicture(pCtx, pReq)) * 8;
}

bool was_skipped(const TChannelCtx *pCtx, int32_t iPoc)
{
	return std::find(std::begin(pCtx->iSkippedPocs), std::end(pCtx->iSkippedPocs), iPoc) !=
	       std::end(pCtx->iSkippedPocs);
}

void forget_skips(TChannelCtx *pCtx)
{
	std::fill(std::begin(pCtx->iSkippedPocs), std::end(pCtx->iSkippedPocs), kNoPoc);
	pCtx->uNextSkippedPoc = 0;
}

} // namespace alcodec
