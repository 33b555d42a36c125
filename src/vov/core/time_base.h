// The time base of the media core's clock, for producers that turn a driver's raw monotonic stamp
// into the system's time.
#pragma once

#include <cstdint>

namespace vov {

// Microseconds that system_gettime(SYSTEM_CLOCK_MONOTONIC) subtracts from the raw clock.
int64_t system_time_base_us();

} // namespace vov
