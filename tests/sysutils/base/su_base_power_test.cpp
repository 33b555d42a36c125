/*
 * Runs suspend and the two sync-and-signal calls against a simulated device at /sys/power/state
 * and a simulated init process. SetUp registers the device and marks the log position, the tests
 * read back writes, recorded steps or messages, and TearDown takes the device away.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>

#include "platform/device.h"
#include "platform/sim/init_process.h"
#include "platform/sim/power_state.h"
#include "su_base.h"
#include "tests/support/kernel_log.h"
#include "tests/support/temp_root.h"

namespace {

using testing::ElementsAre;

class SuBasePower : public testing::Test {
protected:
	void SetUp() override
	{
		zercam::test::kernel_log();
		first_log_ = zercam::test::kernel_log()->records().size();
		plat::register_device("/sys/power/state", state_);
		// The record of the init process outlives a single test, so what earlier tests left is
		// dropped.
		plat::sim::init_process().clear();
	}
	void TearDown() override { plat::unregister_device("/sys/power/state"); }

	std::vector<std::string> messages() const { return zercam::test::log_messages(first_log_); }

	zercam::test::TempRoot root_;
	std::shared_ptr<plat::sim::PowerStateDevice> state_ =
	        std::make_shared<plat::sim::PowerStateDevice>();
	size_t first_log_ = 0;
};

TEST_F(SuBasePower, SuspendWritesMem)
{
	EXPECT_EQ(SU_Base_Suspend(), 0);
	EXPECT_EQ(SU_Base_Suspend(), 0);
	EXPECT_THAT(state_->writes(), ElementsAre("mem", "mem"));
	EXPECT_TRUE(messages().empty());
}

TEST_F(SuBasePower, SuspendFailures)
{
	state_->fail_open(EBUSY);
	EXPECT_EQ(SU_Base_Suspend(), -1);
	state_->fail_open(0);
	// "mem" is three bytes, so a limit of two makes the write short, and a short write counts as a
	// failure.
	state_->limit_writes(2);
	EXPECT_EQ(SU_Base_Suspend(), -1);
	EXPECT_THAT(messages(),
	            ElementsAre("when open /sys/power/state\n", "Error when suspend\n"));
}

TEST_F(SuBasePower, HostPowerStateIsNeverWritten)
{
	// With neither the simulated device nor a root directory, the open has to fail rather than
	// fall through to the machine's own file.
	plat::unregister_device("/sys/power/state");
	unsetenv("ZERCAM_ROOT");
	EXPECT_EQ(SU_Base_Suspend(), -1);
	EXPECT_THAT(messages(), ElementsAre("when open /sys/power/state\n"));
}

TEST_F(SuBasePower, SignalsToTheInitProcessAreRecorded)
{
	// Each call syncs before it signals, so four entries are expected in that order.
	EXPECT_EQ(SU_Base_SyncSignalUsr2(), 0);
	EXPECT_EQ(SU_Base_SyncSignalTerm(), 0);
	EXPECT_THAT(plat::sim::init_process().log().texts(),
	            ElementsAre("sync", "signal " + std::to_string(SIGUSR2), "sync",
	                        "signal " + std::to_string(SIGTERM)));
	// This process is still here and so is the machine's init process.
	EXPECT_EQ(kill(1, 0), 0);
}

} // namespace
