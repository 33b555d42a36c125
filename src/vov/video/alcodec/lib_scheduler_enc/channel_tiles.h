// HEVC tiles spread over the encoder cores: each core codes one tile column of every slice (a
// tile row), from its own place in the slice's stream window, and the picture's status lists the
// grid for the PPS.
#pragma once

#include "src/vov/video/alcodec/lib_scheduler_enc/channel_ctx.h"

namespace alcodec {

// The channel's pictures are cut in tile columns, one per core.
bool uses_tiles(const TChannelCtx *pCtx);
// Core CORE's columns of the slice in PSP, which holds the slice's fields.
void set_core_tile(const TChannelCtx *pCtx, int iCore, TSliceParam *pSP);
// Core CORE's part of slice K's window WIN: the window is shared in proportion to the tiles'
// widths, or to the cores' wavefront rows, each part 32-byte aligned. Otherwise every core is
// given the whole window.
TSliceWindow core_window(const TChannelCtx *pCtx, const TSliceWindow &win, int iSlice, int iCore);
// The tile grid of the channel's pictures (one column without tiles) into the status.
void write_tile_grid(const TChannelCtx *pCtx, TEncPicStatus *pStatus);

} // namespace alcodec
