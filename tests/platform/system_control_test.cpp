/*
 * Checks that, with a simulator attached, syncing, signalling process 1 and setting a thread's
 * scheduling are recorded and leave the host's scheduling alone. With none attached, signalling
 * and scheduling are refused with EPERM and nothing is recorded. Both tests read one shared
 * record, so each clears it before it acts.
 */
#include "platform/system_control.h"

#include <gtest/gtest.h>

#include <pthread.h>
#include <sched.h>

#include <cerrno>
#include <thread>

#include "platform/sim/init_process.h"
#include "platform/simulator_hooks.h"

namespace {

// The simulator the test main attached, taken away for one test and put back.
class DetachedSimulator {
public:
	DetachedSimulator() { plat::attach_simulator(nullptr); }
	~DetachedSimulator() { plat::attach_simulator(hooks_); }

private:
	// Initialised before the constructor's body runs, so the hooks are saved before they are
	// detached.
	const plat::SimulatorHooks *hooks_ = plat::simulator_hooks();
};

TEST(SystemControl, AttachedSimulatorRecordsWhatTheHostMustNotDo)
{
	plat::sim::init_process().clear();
	plat::sync_filesystems();
	EXPECT_EQ(plat::signal_init_process(0), 0);
	// A thread of its own, so that the name expected in the record is not given to the test's main
	// thread.
	std::thread([] {
		pthread_setname_np(pthread_self(), "worker-1");
		EXPECT_EQ(plat::set_thread_scheduling(SCHED_RR, 50), 0);
		int policy = -1;
		sched_param param{};
		pthread_getschedparam(pthread_self(), &policy, &param);
		EXPECT_EQ(policy, SCHED_OTHER) << "the host thread keeps its scheduling";
	}).join();
	EXPECT_EQ(plat::sim::init_process().log().texts(),
	          (std::vector<std::string>{"sync", "signal 0",
	                                    "sched worker-1 " + std::to_string(SCHED_RR) + " 50"}));
}

TEST(SystemControl, WithoutASimulatorTheHostNeverSignalsProcessOne)
{
	plat::sim::init_process().clear();
	DetachedSimulator detached;
	// Signal 0 only asks whether process 1 could be signalled, so a fault here harms nothing.
	errno = 0;
	EXPECT_EQ(plat::signal_init_process(0), -1);
	EXPECT_EQ(errno, EPERM);
	EXPECT_EQ(plat::set_thread_scheduling(SCHED_RR, 50), EPERM);
	plat::sync_filesystems();
	EXPECT_TRUE(plat::sim::init_process().log().texts().empty());
}

} // namespace
