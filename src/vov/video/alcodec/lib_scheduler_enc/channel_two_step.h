// AVC on two or more cores codes a picture in two steps: every core first codes its rows of each
// slice and hands the slice over through the intermediate buffer, then the first min(cores,
// slices) cores write the slices' streams, each core the slices k with k mod cores = its index,
// from its share's first block of the same command lists.
#pragma once

#include "src/vov/video/alcodec/lib_scheduler_enc/channel_ctx.h"

namespace alcodec {

inline bool two_step(const TFrameRequest *pReq)
{
	return pReq->iNumSteps == 2;
}

// The hand-over areas of a prepared picture, from its intermediate buffer.
void take_handover_areas(TChannelCtx *pCtx, TFrameRequest *pReq);
// The first step's words 48 to 54 of slice K for CORE: no stream, the core's slot of the hand-over
// area, and the room and place of the slice's coded data. IOFFSET is where that data starts.
void fill_first_step_words(const TChannelCtx *pCtx, const TFrameRequest *pReq, int iCore,
                           const TSliceParam &tSP, int64_t iOffset, uint32_t *pWords);
// The bytes of coded data slice SP leaves in the hand-over for the second step.
int64_t handover_bytes(const TChannelCtx *pCtx, const TSliceParam &tSP);
// Slice K's second-step block: its hand-over, its stream window and its entropy-coding words.
void fill_second_step_block(const TChannelCtx *pCtx, TFrameRequest *pReq, int iSlice,
                            const TSliceParam &tSP);
// The block that carries slice K's stream words and header size: block K of core 0, or in two
// steps its second-step block.
const uint8_t *slice_block(const TChannelCtx *pCtx, const TFrameRequest *pReq, int iSlice);
// The cores that run the second step (until their ends count the step down), and the block of
// CORE's list its second step starts on.
int second_step_cores(const TChannelCtx *pCtx, const TFrameRequest *pReq);
int second_step_first_block(const TChannelCtx *pCtx, int iCore);
// Moves the picture from the second step's wait queue to its run queue and starts the step.
void launch_second_step(TChannelCtx *pCtx, TFrameRequest *pReq);
// The end of the first step, under the channel mutex: the statistics of every core's blocks,
// the GOP manager told, and the reconstruction a reference for the next picture.
void end_first_step(TChannelCtx *pCtx, TFrameRequest *pReq);

} // namespace alcodec
