// The client library's own channels that come and go (the two video streams, the microphone):
// whether each is created now. An index whose channel is not created sends its requests on the
// system channel, as before its first create, so a request does not fail only because a stream
// once ran and stopped.
//
// Each channel's starts are serialised by a lock of its owner (the START_LOCK below), which its
// thread's callback may take too, through the API: so no stop joins the thread under that lock.
#pragma once

#include <mutex>

namespace qv {

void client_channel_set_created(int index, bool created);
bool client_channel_created(int index);
// The index a request for channel INDEX goes through.
int client_channel_route(int index);

// Under START_LOCK: whether a stop of channel INDEX is under way or not yet joined. A start refuses
// the channel meanwhile, or the stop would destroy the channel under the new thread.
bool client_channel_stopping(int index);
// Stops the thread of channel INDEX with START_LOCK free, waking the fetch it may wait in on a
// stopped service, then destroys the channel if it is created. From a callback it only asks the
// thread to end and frees nothing: the thread destroys its channel as it ends
// (client_channel_thread_ends), and the next start or stop from outside joins it.
void client_channel_stop(int index, std::mutex &start_lock);
// Called by a start from outside before it takes START_LOCK: joins a thread that a callback asked
// to end, so the channel can be created again. From a callback it does nothing.
void client_channel_finish_own_stop(int index, std::mutex &start_lock);
// Called by the thread of channel INDEX as it ends, with START_LOCK free: destroys the channel when
// a stop was asked that nobody has joined, as no caller of that stop may wait for it.
void client_channel_thread_ends(int index, std::mutex &start_lock);
// Under START_LOCK, when a start fails before its thread runs: destroys the channel if created.
void client_channel_destroy(int index);

} // namespace qv
