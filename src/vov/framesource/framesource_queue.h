// The user frame queue's side in the data update and in a channel's life cycle.
#pragma once

#include "src/vov/framesource/framesource.h"

namespace vov::fs {

// Queues FRAME for the application when the channel has a user queue: a copy, or in no-copy
// mode the frame itself with a reference.
void queue_frame(FrameSourceChn &channel, const VBMFrame &frame);

// Frees every node: depth 0, copy mode; the references no-copy nodes held go back, to a pool
// retired meanwhile too.
void reset_queue(FrameSourceChn &channel);

// Before the pool is flushed: the queued frames no one has taken give their references back, or
// the flush would wait for them in vain. Taken frames come back through ReleaseFrame.
void return_queued_frames(FrameSourceChn &channel);

} // namespace vov::fs
