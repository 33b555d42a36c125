// The owner of the file-playback threads. Each file plays in a thread of its own, and a file asked
// for while another still plays starts alongside it, so the owner keeps a list: a thread that has
// ended is joined at the next start, and the shut-down and the exit stop and join every one.
#pragma once

#include <functional>

#include "platform/stoppable_thread.h"

namespace qv {

// Starts BODY in a new playback thread: 0, or the system's error number.
int playback_thread_start(std::function<void(plat::StoppableThread &)> body);

// Asks every playback thread to end and joins them all.
void playback_threads_stop();

} // namespace qv
