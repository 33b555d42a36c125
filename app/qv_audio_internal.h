// What the client library's audio parts share, and what its shut-down needs of them.
#pragma once

#include <mutex>

namespace qv {

// Audio output is driven from one thread at a time: every send, clear and flush of the client
// library's channel holds this lock.
std::mutex &audio_output_lock();

// Waits until no file is playing.
void qv_playback_wait_idle();
// Stops and joins the audio-input thread and destroys its channel.
void qv_microphone_shutdown();

} // namespace qv
