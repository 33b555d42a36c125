#include "platform/system_control.h"

#include <gtest/gtest.h>

#include <cerrno>

#include "platform/sim/init_process.h"
#include "platform/simulator_hooks.h"

namespace {

// The simulator the test main attached, taken away for one test and put back.
class DetachedSimulator {
public:
	DetachedSimulator() { plat::attach_simulator(nullptr); }
	~DetachedSimulator() { plat::attach_simulator(hooks_); }

private:
	const plat::SimulatorHooks *hooks_ = plat::simulator_hooks();
};

TEST(SystemControl, AttachedSimulatorRecordsWhatTheHostMustNotDo)
{
	plat::sim::init_process().clear();
	plat::sync_filesystems();
	EXPECT_EQ(plat::signal_init_process(0), 0);
	EXPECT_EQ(plat::sim::init_process().log().texts(),
	          (std::vector<std::string>{"sync", "signal 0"}));
}

TEST(SystemControl, WithoutASimulatorTheHostNeverSignalsProcessOne)
{
	plat::sim::init_process().clear();
	DetachedSimulator detached;
	// Signal 0 only asks whether process 1 could be signalled, so a fault here harms nothing.
	errno = 0;
	EXPECT_EQ(plat::signal_init_process(0), -1);
	EXPECT_EQ(errno, EPERM);
	plat::sync_filesystems();
	EXPECT_TRUE(plat::sim::init_process().log().texts().empty());
}

} // namespace
