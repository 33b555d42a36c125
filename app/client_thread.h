// The client library's thread table, one slot per client channel index (0 system, 1 and 2 the
// video streams, 6 audio input; file playback, which may play two files at once, keeps its own
// list in playback_threads.h). The table lives as long as the process: a thread still running at
// exit is stopped and joined before the services it uses.
#pragma once

#include "platform/stoppable_thread.h"

namespace qv {

inline constexpr int kClientThreadSlots = 7;

plat::StoppableThread &client_thread(int slot);

} // namespace qv
