// The user frame queue's side in the data update and in a channel's life cycle.
#pragma once

#include "src/vov/framesource/framesource.h"

namespace vov::fs {

// Where in the data update a frame is offered to the user queue: a copy is taken as the frame came,
// a reference only once the frame's pixels were post-processed in place, since its reader reads
// the pool's pixels and must find them as they stay.
enum class QueueStage { as_taken, post_processed };

// Queues FRAME for the application when the channel has a user queue and STAGE is its mode's: a
// copy, or in no-copy mode the frame itself with a reference.
void queue_frame(FrameSourceChn &channel, const VBMFrame &frame, QueueStage stage);

// Frees every node: depth 0, copy mode; the references no-copy nodes held go back, to a pool
// retired meanwhile too.
void reset_queue(FrameSourceChn &channel);

// Before the pool is flushed: the queued frames no one has taken give their references back, or
// the flush would wait for them in vain. Taken frames come back through ReleaseFrame.
void return_queued_frames(FrameSourceChn &channel);

} // namespace vov::fs
