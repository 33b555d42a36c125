// Sub-frame latency: every slice of a picture has a stream buffer of its own, so the cores end each
// slice with an interrupt of its own, and a slice goes out as soon as it and every slice before it
// have ended, in slice order, each output with its own status.
#pragma once

#include "src/vov/video/alcodec/lib_scheduler_enc/channel_ctx.h"

namespace alcodec {

bool subframe(const TChannelCtx *pCtx);
// The stream buffers a picture of the channel takes: one per slice with sub-frame latency.
int stream_buffers_per_picture(const TChannelCtx *pCtx);
// Slice K's stream: its own with sub-frame latency, else the picture's.
const TStreamInfo &slice_stream(const TFrameRequest *pReq, int iSlice);
// The outputs one end interrupt can queue: a slice per core that ended its slice ahead of the
// others.
int outputs_per_end(const TChannelCtx *pCtx);
// The picture's last step ends once per slice and core that codes it.
void expect_slice_ends(const TChannelCtx *pCtx, TFrameRequest *pReq);
// Under the channel mutex: core CORE (the channel's own numbering) ended its next slice. The
// slices from the next one to go out up to the first not yet ended go out now: [first, end).
void end_slice(const TChannelCtx *pCtx, TFrameRequest *pReq, int iCore, int *pFirst, int *pEnd);

} // namespace alcodec
