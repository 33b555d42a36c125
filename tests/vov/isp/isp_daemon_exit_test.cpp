// The tuning daemon when the program ends with tuning on: its thread waits between two cycles on
// the stepped clock, where only a stop ends the wait, and the exit must end it before anything
// the thread touches is gone.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>

#include "platform/process_long.h"
#include "src/vov/isp/isp_tuning_daemon.h"
#include "src/vov/isp/isp_tuning_daemon_clock.h"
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

[[noreturn]] void die(const char *why)
{
	std::fprintf(stderr, "%s\n", why);
	std::_Exit(1);
}

// Starts the daemon with one job and lets its first cycle run; having found a job, the thread then
// waits for the next cycle until it is stopped. The daemon is made before the clock, so a clock
// that a plain exit destroys is gone before a daemon that a plain exit destroys stops its thread.
// False when a step failed: the exit child has no assertions to fail.
bool run_one_cycle()
{
	if (isp_tuning_deamon_init() != 0)
		return false;
	daemon_clock::set_stepped(true);
	uint64_t cycles = daemon_clock::cycles();
	int calls = exit_job_calls;
	if (isp_tuning_deamon_func_add("counting", exit_counting_job) != 0)
		return false;
	daemon_clock::release(1);
	return daemon_clock::wait_cycles(cycles + 1, kCycleWait) && exit_job_calls == calls + 1;
}

// The exit stages end the daemon for the rest of the process, so each check runs in a child of
// its own and the program stays usable for the tests after it, repeated ones too.
[[noreturn]] void run_exit_stages_while_the_thread_waits()
{
	TempRoot root;
	if (!run_one_cycle())
		die("the first cycle did not run");
	uint64_t ended = daemon_clock::threads_ended();
	plat::run_exit_hooks();
	if (daemon_clock::threads_ended() != ended + 1)
		die("the exit stages left the thread running");
	// Tuning going off later finds the thread gone and ends the daemon as usual.
	if (isp_tuning_deamon_deinit() != 0 || daemon_clock::threads_ended() != ended + 1)
		die("ending the daemon after the exit failed");
	std::_Exit(0);
}

TEST(IspDaemonExit, TheExitStagesEndTheRunningThread)
{
	GTEST_FLAG_SET(death_test_style, "threadsafe");
	EXPECT_EXIT(run_exit_stages_while_the_thread_waits(), testing::ExitedWithCode(0), "");
}

// The mask file is read only at a cycle's start, so the root may go before the exit.
[[noreturn]] void exit_while_the_thread_waits()
{
	bool ran;
	{
		TempRoot root;
		ran = run_one_cycle();
	}
	std::exit(ran ? 0 : 1);
}

TEST(IspDaemonExit, ReturningFromMainWhileTheThreadWaitsEndsCleanly)
{
	GTEST_FLAG_SET(death_test_style, "threadsafe");
	EXPECT_EXIT(exit_while_the_thread_waits(), testing::ExitedWithCode(0), "");
}

} // namespace
} // namespace zercam::test
