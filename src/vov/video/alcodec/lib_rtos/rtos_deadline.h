// Deadlines of the timed waits. They are read on CLOCK_MONOTONIC, so a change of the wall clock
// neither shortens nor stretches a wait.
#pragma once

#include <cstdint>
#include <ctime>

namespace alcodec {

// NOW plus TIMEOUT_MS, with the nanoseconds carried into the seconds so that they stay below one
// second (the waits refuse anything else).
timespec deadline_after(const timespec &now, uint32_t timeout_ms);

// TIMEOUT_MS from now on CLOCK_MONOTONIC.
timespec monotonic_deadline(uint32_t timeout_ms);

} // namespace alcodec
