// The daemon's pause between two cycles, a seam for tests. On the camera the thread runs a cycle at
// once and then one a second. A stepped clock holds every cycle, the first too, until a test lets
// it go, and counts what the thread did, so tests wait on cycle counts and never on time.
#pragma once

#include <chrono>
#include <cstdint>

#include "platform/stoppable_thread.h"

namespace vov::isp::daemon_clock {

inline constexpr std::chrono::seconds kPeriod{1};

// Test side.
void set_stepped(bool stepped);
// Lets COUNT more cycles start.
void release(uint64_t count);
// Cycles run (jobs called or none found) and daemon threads ended, since the process started.
uint64_t cycles();
uint64_t threads_ended();
// False when TIMEOUT passes first.
bool wait_cycles(uint64_t count, std::chrono::milliseconds timeout);
bool wait_threads_ended(uint64_t count, std::chrono::milliseconds timeout);

// Thread side. Waits before a cycle (FIRST: the one right after the thread started); false once the
// thread was asked to stop.
bool pause(plat::StoppableThread &self, bool first);
void cycle_done();
void thread_ended();

} // namespace vov::isp::daemon_clock
