// Extension channels: no device, frames made in software from a physical source channel's frames.
#pragma once

#include "src/vov/framesource/framesource.h"

namespace vov::fs {

// Enables extension channel CHANNEL once its format and fifo exist: its pool, with the callbacks
// below, and its production state. 0, or -1 with what was made undone.
int enable_extension(FrameSourceDev &dev, FrameSourceChn &channel, int64_t frames);
// Waits for a production under way and stops further ones.
void switch_off_extension(FrameSourceChn &channel);
// After the pool is gone: frees the production state.
void free_extension(FrameSourceChn &channel);

// Makes a frame for each running extension channel fed by channel CHN from its NV12 FRAME.
void feed_extensions(FrameSourceDev &dev, int chn, const VBMFrame &frame);

} // namespace vov::fs
