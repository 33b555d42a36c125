// Rate control's way out of a picture the decoder's buffer cannot take: the picture becomes the
// channel's pre-coded skipped picture, a P picture that repeats its reference.
#pragma once

#include "src/vov/video/alcodec/lib_scheduler_enc/channel_ctx.h"

extern "C" {
// Writes the skipped picture from the picture's stream start with its slice header in front, as
// the picture's one part; the hardware status counts its bytes and all its blocks as skipped.
// Returns its bytes, 0 when it does not fit (the picture then reports a stream overflow).
int32_t AL_ChannelMngr_WriteSkippedPicture(TChannelCtx *pCtx, TFrameRequest *pReq);
}

namespace alcodec {

// The rate-control option that lets a channel skip pictures.
inline constexpr uint32_t kRcSkip = 8;

// Whether the coded picture may be given up for the skipped picture: the channel has one and
// allows skips, and the picture is neither an IDR picture, nor the first after a reset, nor
// without a reference to repeat, nor coded in two steps (the next picture may already refer to
// its reconstruction when its stream ends).
bool may_skip(const TChannelCtx *pCtx, const TFrameRequest *pReq);
// The picture becomes the skipped picture, repeating its first reference, which the picture
// stores in its place; returns the bits written.
uint32_t skip_picture(TChannelCtx *pCtx, TFrameRequest *pReq);
// The picture of IPOC became a skipped picture since the last IDR picture.
bool was_skipped(const TChannelCtx *pCtx, int32_t iPoc);
// An IDR picture starts the count of POCs anew.
void forget_skips(TChannelCtx *pCtx);

} // namespace alcodec
