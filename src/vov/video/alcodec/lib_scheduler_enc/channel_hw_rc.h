// The channel's side of the hardware rate control: the three EP3 buffers a picture's type picks,
// the per-core records each slice's rate-control words are copied from, and the word the
// hardware carries from one picture to the next.
#pragma once

#include "src/vov/video/alcodec/lib_scheduler_enc/channel_ctx.h"

extern "C" {
// Each EP3 buffer and each core's record set up again from the channel's parameters.
void InitHwRC(TChannelCtx *pCtx);
}

namespace alcodec {

// A channel whose rate-control mode or picture-size caps ask for it.
bool wants_hw_rc(const TEncChanParam &p);
inline bool has_hw_rc(const TChannelCtx *pCtx)
{
	return pCtx->hEP3[0] != nullptr;
}
// The EP3 buffers and the core records when the channel wants them; false without memory, with
// nothing left allocated.
bool alloc_hw_rc(TChannelCtx *pCtx);
void free_hw_rc(TChannelCtx *pCtx);
// The EP3 buffer of the picture's type.
void hw_rc_prepare(TChannelCtx *pCtx, TFrameRequest *pReq);
// The carried word into the picture's EP3 buffer. At the launch, not at the preparation: the
// channel's previous picture may still run when this one is prepared, and its word comes at its
// end.
void hw_rc_launch(const TChannelCtx *pCtx, const TFrameRequest *pReq);
// Slice K's rate-control words for CORE: the record of the picture's type, the flags of its
// place in the stream, the EP3 address of the core into word 45 of WORDS.
void hw_rc_slice(const TChannelCtx *pCtx, const TFrameRequest *pReq, int iSlice, int iCore,
                 TSliceParam *pSP, uint32_t *pWords);
// The word the hardware left in the picture's EP3 buffer, carried to the next picture.
void hw_rc_end_step(TChannelCtx *pCtx, const TFrameRequest *pReq);
// Whether the carried word still describes the pictures to come.
void hw_rc_end_picture(TChannelCtx *pCtx, const TFrameRequest *pReq);
// New rates reach each core's record.
void hw_rc_param_change(TChannelCtx *pCtx);

} // namespace alcodec
