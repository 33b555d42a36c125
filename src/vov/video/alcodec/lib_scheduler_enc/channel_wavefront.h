// HEVC wavefront rows spread over the encoder cores: core L codes the rows L, L + n, L + 2n ... of
// every slice over the picture's whole width, into its own part of the slice's stream window, and
// writes the size of each of its rows into its own stream-size words.
#pragma once

#include "src/vov/video/alcodec/lib_scheduler_enc/channel_ctx.h"

namespace alcodec {

// The channel's pictures share their LCU rows among several cores.
bool uses_wavefront_cores(const TChannelCtx *pCtx);
// Core CORE's first row of the slice in PSP, which holds the slice's fields.
void set_core_rows(const TChannelCtx *pCtx, int iCore, TSliceParam *pSP);
// Core CORE's part of slice K's window WIN: the window is shared in proportion to the cores'
// rows, each part 32-byte aligned, the slice header in front of core 0's.
TSliceWindow wavefront_window(const TChannelCtx *pCtx, const TSliceWindow &win, int iSlice,
                              int iCore);

} // namespace alcodec
