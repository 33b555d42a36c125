/*
 * Spreads the LCU rows of HEVC wavefront slices over several cores. One part sets where a core
 * starts in a slice, the other cuts the slice's stream window into one piece per core. Both rest
 * on the same interleaving of rows, so they have to change together.
 */
#include "src/vov/video/alcodec/lib_scheduler_enc/channel_wavefront.h"

#include <algorithm>

#include "src/vov/video/alcodec/lib_scheduler_enc/slice_hdr_fields.h"

namespace alcodec {

namespace {

int64_t wavefront_align_down_32(int64_t bytes)
{
	return bytes / 32 * 32;
}

int core_count(const TChannelCtx *pCtx)
{
	return std::max<int>(pCtx->tChanParam.uNumCore, 1);
}

// The rows of slice K that core CORE codes.
int core_row_count(const TChannelCtx *pCtx, int iSlice, int iCore)
{
	int rows = pCtx->uSliceRows[iSlice];
	int n = core_count(pCtx);
	// Rounds up over the rows left from this core's first one. For 10 rows on 4 cores the counts
	// are 3, 3, 2 and 2.
	return iCore < rows ? (rows - iCore + n - 1) / n : 0;
}

} // namespace

bool uses_wavefront_cores(const TChannelCtx *pCtx)
{
	const TEncChanParam &p = pCtx->tChanParam;
	return AL_GET_CODEC(p.eProfile) == AL_CODEC_HEVC && (p.eEncTools & slice_hdr::kToolWpp) &&
	       p.uNumCore > 1;
}

void set_core_rows(const TChannelCtx *pCtx, int iCore, TSliceParam *pSP)
{
	if (!uses_wavefront_cores(pCtx))
		return;
	pSP->TileFirstCol = 0;
	pSP->TileWidth = pSP->LcuWidth;
	pSP->CoreFirstLcu = pSP->SliceFirstLcu + uint32_t(iCore) * pSP->LcuWidth;
}

TSliceWindow wavefront_window(const TChannelCtx *pCtx, const TSliceWindow &win, int iSlice,
                              int iCore)
{
	int n = core_count(pCtx);
	int64_t rows = pCtx->uSliceRows[iSlice];
	int64_t before = 0;
	for (int c = 0; c < iCore; c++)
		before += core_row_count(pCtx, iSlice, c);
	int64_t mine = core_row_count(pCtx, iSlice, iCore);
	// Without rows there is nothing to divide by, so core 0 keeps the whole room.
	if (rows == 0)
		return TSliceWindow{win.iOffset, iCore == 0 ? win.iRoom : 0, 0};
	// With a room of 1000, 10 rows and 4 cores, core 1 gets 288 to 576. Its end is computed like
	// the next core's start, so pieces neither overlap nor leave gaps, and the last core takes the
	// rounding remainder.
	int64_t lo = wavefront_align_down_32(int64_t(win.iRoom) * before / rows);
	int64_t hi = iCore == n - 1
	                     ? win.iRoom
	                     : wavefront_align_down_32(int64_t(win.iRoom) * (before + mine) / rows);
	return TSliceWindow{int32_t(win.iOffset + lo), int32_t(hi - lo),
	                    iCore == 0 ? win.iHdrSize : 0};
}

} // namespace alcodec
