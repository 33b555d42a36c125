// The channel's SRD buffer (encoding option 0x8000): one area the cores read and write at every
// picture, which the channel's first picture tells them to start afresh.
#pragma once

#include "src/vov/video/alcodec/lib_scheduler_enc/channel_ctx.h"

namespace alcodec {

// The buffer, zeroed, when the channel asks for it; false without memory, with nothing left.
bool alloc_srd(TChannelCtx *pCtx);
void free_srd(TChannelCtx *pCtx);
// The buffer's place in the picture's buffer table.
void srd_prepare(const TChannelCtx *pCtx, TFrameRequest *pReq);
// The picture's SRD fields.
void srd_launch(const TChannelCtx *pCtx, const TFrameRequest *pReq, TSliceParam *pSP);

} // namespace alcodec
