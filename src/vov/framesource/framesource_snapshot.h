// The data update's side of frame access: the per-frame callback and the snapshot request.
#pragma once

#include "src/vov/framesource/framesource.h"

namespace vov::fs {

void call_back(FrameSourceChn &channel, int chn, VBMFrame *frame);
// Fills a pending snapshot request of CHANNEL from FRAME and wakes its caller.
void serve_snapshot(FrameSourceChn &channel, int chn, const VBMFrame &frame);

} // namespace vov::fs
