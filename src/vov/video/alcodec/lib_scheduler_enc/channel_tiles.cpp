#include "src/vov/video/alcodec/lib_scheduler_enc/channel_tiles.h"

#include "src/vov/video/alcodec/lib_common_enc/tile_area.h"
#include "src/vov/video/alcodec/lib_scheduler_enc/channel_wavefront.h"
#include "src/vov/video/alcodec/lib_scheduler_enc/slice_hdr_fields.h"

namespace alcodec {

namespace {

int64_t align_down_32(int64_t bytes)
{
	return bytes / 32 * 32;
}

} // namespace

bool uses_tiles(const TChannelCtx *pCtx)
{
	const TEncChanParam &p = pCtx->tChanParam;
	return AL_GET_CODEC(p.eProfile) == AL_CODEC_HEVC && (p.eEncTools & slice_hdr::kToolTiles) &&
	       p.uNumCore > 1;
}

void set_core_tile(const TChannelCtx *pCtx, int iCore, TSliceParam *pSP)
{
	if (!uses_tiles(pCtx))
		return;
	int n = pCtx->tChanParam.uNumCore;
	pSP->TileEnable = 1;
	pSP->TileFirstCol = pCtx->uTileColStart[iCore];
	pSP->TileWidth = pSP->TileCols = pCtx->uTileColWidth[iCore];
	pSP->CoreFirstLcu = pSP->SliceFirstLcu + pSP->TileFirstCol;
	pSP->CoreIdx = uint8_t(iCore);
	pSP->NotFirstCore = iCore > 0;
	pSP->NotLastCore = iCore < n - 1;
	pSP->TileFlag24 = iCore == 0;
	pSP->TileFlag25 = iCore == n - 1;
}

TSliceWindow core_window(const TChannelCtx *pCtx, const TSliceWindow &win, int iSlice, int iCore)
{
	if (uses_wavefront_cores(pCtx))
		return wavefront_window(pCtx, win, iSlice, iCore);
	if (!uses_tiles(pCtx))
		return win;
	int n = pCtx->tChanParam.uNumCore;
	int64_t columns = int64_t(pCtx->uTileColStart[n - 1]) + pCtx->uTileColWidth[n - 1];
	int64_t start = pCtx->uTileColStart[iCore];
	int64_t end = start + pCtx->uTileColWidth[iCore];
	int64_t lo = align_down_32(int64_t(win.iRoom) * start / columns);
	int64_t hi = iCore == n - 1 ? win.iRoom : align_down_32(int64_t(win.iRoom) * end / columns);
	return TSliceWindow{int32_t(win.iOffset + lo), int32_t(hi - lo),
	                    iCore == 0 ? win.iHdrSize : 0};
}

void write_tile_grid(const TChannelCtx *pCtx, TEncPicStatus *pStatus)
{
	const TEncChanParam &p = pCtx->tChanParam;
	int cols = uses_tiles(pCtx) ? p.uNumCore : 1;
	AL_TileArea_Write(pStatus, pCtx->uTileColWidth, cols, pCtx->uSliceRows, p.uNumSlices);
}

} // namespace alcodec
