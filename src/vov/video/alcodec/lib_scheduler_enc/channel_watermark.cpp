#include "src/vov/video/alcodec/lib_scheduler_enc/channel_watermark.h"

#include <cstdio>
#include <cstring>

#include "src/vov/video/alcodec/lib_common/pixmap_buffer.h"
#include "src/vov/video/alcodec/lib_common_enc/watermark.h"

namespace {

// The QP-table bytes of the marked area's blocks: the first four macroblocks (AVC), or the first
// five bytes of each of the first two 32x32 blocks' groups (HEVC).
constexpr size_t kMarkFirst = 64;
constexpr size_t kMarkBytes = 13;
constexpr size_t kAvcMarked = 4;
constexpr size_t kHevcMarked = 5;
constexpr size_t kHevcSecond = 72;
constexpr uint8_t kMarkQp = 33;

bool mark_source(const TChannelCtx *ctx, const TFrameRequest *req)
{
	TBuffer *src = req->tFrameInfo.pSrc;
	if (!src) {
		std::fprintf(stderr, "ERROR: Srcframe handle is NULL\n");
		return false;
	}
	AL_TWatermark *wm = ctx->tChanParam.pWatermark;
	if (!wm) {
		std::fprintf(stderr, "ERROR: wmhandler null\n");
		return false;
	}
	// The plane's own pitch and rows: the encoded size rounded up could pass the plane's end.
	uint8_t *luma = AL_PixMapBuffer_GetPlaneAddress(src, AL_PLANE_Y);
	int rows = AL_PixMapBuffer_GetDimension(src).iHeight;
	if (watermark_process(wm, luma, int(req->tSrc.uPitchY), rows) < 0) {
		std::fprintf(stderr, "ERROR: watermark_process failed\n");
		return false;
	}
	return true;
}

} // namespace

void alcodec::mark_picture(TChannelCtx *pCtx, TFrameRequest *pReq)
{
	const TEncChanParam &p = pCtx->tChanParam;
	if (!p.bEnableWatermark)
		return;
	uint8_t *qp = pReq->pQpTable;
	if (!qp) {
		std::fprintf(stderr, "ERROR: pEP2_v buff is NULL\n");
		return;
	}
	std::memset(qp + kMarkFirst, 0, kMarkBytes);
	if (pReq->tPic.tInfo.eType == AL_PICT_TYPE_I && mark_source(pCtx, pReq)) {
		if (AL_GET_CODEC(p.eProfile) == AL_CODEC_AVC) {
			std::memset(qp + kMarkFirst, kMarkQp, kAvcMarked);
		} else {
			std::memset(qp + kMarkFirst, kMarkQp, kHevcMarked);
			std::memset(qp + kHevcSecond, kMarkQp, kHevcMarked);
		}
	}
	// The parameter sets of such a channel announce QP deltas for every picture, marked or not
	// (an I picture whose marking failed included), so the cores must code them.
	pReq->tSP.OptBit0 = 1;
	pReq->tSP.FrameFlag0 = 1;
}
