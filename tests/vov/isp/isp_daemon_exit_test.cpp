// The tuning daemon when the program ends with tuning on: its thread waits between two cycles on
// the stepped clock, where only a stop ends the wait, and the exit must end it before anything
// the thread touches is gone.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>

#include "platform/process_long.h"
#include "src/vov/isp/isp_tuning_daemon.h"
#include "src/vov/isp/isp_tuning_daemon_clock.h"
#include "tests/support/child_deadline.h"
#include "tests/support/temp_root.h"

namespace zercam::test {
namespace {

using namespace std::chrono_literals;
using namespace vov::isp;

constexpr auto kCycleWait = 30s;

std::atomic<int> exit_job_calls{0};

int exit_counting_job(int)
{
	exit_job_calls++;
	return 0;
}

// Starts the daemon with one job and lets its first cycle run; having found a job, the thread then
// waits for the next cycle until it is stopped. The daemon is made before the clock, so a clock
// that a plain exit destroys is gone before a daemon that a plain exit destroys stops its thread.
bool run_one_cycle()
{
	if (!holds(isp_tuning_deamon_init() == 0, "the daemon did not start"))
		return false;
	daemon_clock::set_stepped(true);
	uint64_t cycles = daemon_clock::cycles();
	int calls = exit_job_calls;
	if (!holds(isp_tuning_deamon_func_add("counting", exit_counting_job) == 0,
	           "the job was refused"))
		return false;
	daemon_clock::release(1);
	return holds(daemon_clock::wait_cycles(cycles + 1, kCycleWait) &&
	                     exit_job_calls == calls + 1,
	             "the first cycle did not run");
}

// The exit stages end the daemon for the rest of the process, so each check runs in a child of
// its own and the program stays usable for the tests after it, repeated ones too.
TEST(IspDaemonExit, TheExitStagesEndTheRunningThread)
{
	expect_child_succeeds_within(60s, [] {
		TempRoot root;
		if (!run_one_cycle())
			return false;
		uint64_t ended = daemon_clock::threads_ended();
		plat::run_exit_hooks();
		if (!holds(daemon_clock::threads_ended() == ended + 1,
		           "the exit stages left the thread running"))
			return false;
		// Tuning going off later finds the thread gone and ends the daemon as usual.
		return holds(isp_tuning_deamon_deinit() == 0 &&
		                     daemon_clock::threads_ended() == ended + 1,
		             "ending the daemon after the exit failed");
	});
}

// The mask file is read only at a cycle's start, so the root may go before the exit, which the
// child takes as it returns.
TEST(IspDaemonExit, ReturningFromMainWhileTheThreadWaitsEndsCleanly)
{
	expect_child_succeeds_within(60s, [] {
		TempRoot root;
		return run_one_cycle();
	});
}

} // namespace
} // namespace zercam::test
