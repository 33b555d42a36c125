// How every video device file opens: a planted open fault fails it, otherwise a fresh eventfd
// stands for the descriptor.
#pragma once

#include "platform/sim/device_faults.h"
#include "platform/sim/event_log.h"

namespace plat::sim {

// A new descriptor, or -1 with errno set; the attempt is logged.
int open_video_device(DeviceFaults &faults, EventLog &log);

} // namespace plat::sim
