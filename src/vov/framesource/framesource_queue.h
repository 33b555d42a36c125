// The user frame queue's side in the data update and in a channel's life cycle.
#pragma once

#include "src/vov/framesource/framesource.h"

namespace vov::fs {

// Queues FRAME for the application when the channel has a user queue: a copy, or in no-copy
// mode the frame itself with a reference.
void queue_frame(FrameSourceChn &channel, const VBMFrame &frame);

// Frees every node: depth 0, copy mode. The channel's pool is gone, so no reference is owed.
void reset_queue(FrameSourceChn &channel);

// Before the pool is flushed: the queued frames no one has taken give their references back, or
// the flush would wait for them in vain. Taken frames come back through ReleaseFrame.
void return_queued_frames(FrameSourceChn &channel);

// After the pool is flushed: what the application still holds points into a pool about to go, so
// releasing it later must not unlock an address another pool may reuse.
void forget_queued_frames(FrameSourceChn &channel);

} // namespace vov::fs
