/* The trace callback's calls around a step: the record of the step and its buffers. */
#ifndef ZERCAM_ALCODEC_CHANNEL_TRACE_H
#define ZERCAM_ALCODEC_CHANNEL_TRACE_H

#include "src/vov/video/alcodec/lib_scheduler_enc/channel_ctx.h"

namespace alcodec {

/* Trace stages: before the cores start, at the end of a two-step picture's first step, at the end
 * of a two-step and of a one-step picture, and before and after a JPEG picture (its command block
 * then holds the core's status). */
constexpr int32_t kTraceStageLaunch = 0;
constexpr int32_t kTraceStageFirstStepEnd = 3;
constexpr int32_t kTraceStageTwoStepEnd = 5;
constexpr int32_t kTraceStageEnd = 7;
constexpr int32_t kTraceStageJpegLaunch = 8;
constexpr int32_t kTraceStageJpegEnd = 9;

/* Calls the channel's trace callback, when one is set, with STAGE of the picture's slice. */
void trace_step(TChannelCtx *ctx, TFrameRequest *req, int32_t iStage, int32_t iSlice);

} // namespace alcodec

#endif
