// The media system's start and stop through a shortage at every allocation of their calls.
#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <string>

#include "src/vov/core/dsys/debug_shm.h"
#include "tests/support/alloc_board.h"
#include "tests/support/alloc_failure_walk.h"
#include "vov_system.h"

namespace zercam::test {
namespace {

using namespace std::chrono_literals;

// A camera program's media system: every module started over the simulated devices, then
// stopped. The stop runs whatever the start did, as a program tidies up after a refused start.
ScenarioEnd init_exit()
{
	const int started = VOV_System_Init();
	const int stopped = VOV_System_Exit();
	return scenario_end(started ? started : stopped, -1);
}

TEST(SystemAllocFailure, EveryShortageFailsTheStartAndLeavesTheSystemUsable)
{
	AllocBoard board;
	// The debug channel's shared memory is the process's: its own name keeps it off the names
	// other test programs use at the same time.
	vov::debug_shm_set_name_suffix("_shortage" + std::to_string(getpid()));
	walk_allocation_failures({init_exit, 20s});
	vov::debug_shm_set_name_suffix("");
}

} // namespace
} // namespace zercam::test
