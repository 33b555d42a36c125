// The watermark of a channel that asks for one: the source luma of each I picture is marked
// before the cores read it, and the QP table and slice flags say where the mark lies.
#pragma once

#include "src/vov/video/alcodec/lib_scheduler_enc/channel_ctx.h"

namespace alcodec {

// Marks the picture of PREQ when the channel's watermark is enabled; its failures are printed and
// the picture is coded unmarked.
void mark_picture(TChannelCtx *pCtx, TFrameRequest *pReq);

} // namespace alcodec
