// The parts of a channel's set-up that follow its picture size, made at its creation and made
// again when the size changes.
#pragma once

#include "src/vov/video/alcodec/lib_scheduler_enc/channel_ctx.h"

namespace alcodec {

// How far the motion search may reach, by slice type.
void set_motion_limits(TChannelCtx *ctx);
// The pre-coded skipped picture of the channel's size, replacing any earlier one; none when the
// channel does not skip or no memory is left.
void make_skipped_picture(TChannelCtx *ctx);
// Applies the picture size a source's request brings; false while pictures of the old size are
// still in flight (their ends read the channel's slice and core layout).
bool change_resolution(TChannelCtx *ctx, const TEncRequestInfo *req);

} // namespace alcodec
