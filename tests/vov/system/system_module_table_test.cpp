// Start-up and shut-down of the module table: its order and its undoing with recording entries,
// then the whole table with the debug channel and the devices.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "src/vov/core/dsys/debug_shm.h"
#include "src/vov/system/system_module_table.h"
#include "tests/support/alloc_board.h"
#include "tests/support/capture.h"
#include "tests/support/kernel_log.h"
#include "tests/support/sim_board.h"
#include "vov_log.h"
#include "vov_system.h"

namespace {

using testing::ElementsAreArray;
using testing::IsEmpty;
using zercam::test::printed_by;

std::vector<std::string> g_calls;
int g_failing = -1;
int g_failure = -1;

// The failing entry says why at the error level, after a warning that is no reason.
template <int index>
int fake_init()
{
	g_calls.push_back("init " + std::to_string(index));
	if (index != g_failing)
		return 0;
	VOV_LOG(VOV_LOG_WARN, "Fake", "module %d warns\n", index);
	VOV_LOG(VOV_LOG_ERROR, "Fake", "module %d cannot start\n", index);
	return g_failure;
}

template <int index>
int fake_exit()
{
	g_calls.push_back("exit " + std::to_string(index));
	return 0;
}

// Replaces the module table with recording entries for one test.
class SystemTest : public testing::Test {
protected:
	SystemTest()
	{
		zercam::test::kernel_log();
		vov::SysModuleEntry *table = vov::sys_modules();
		saved_.assign(table, table + vov::kSysModules);
		vov::SysModuleEntry fakes[] = {
		        {"DSystem", fake_init<0>, fake_exit<0>, 7},
		        {"FrameSource", fake_init<1>, fake_exit<1>, 7},
		        {"IVS", fake_init<2>, fake_exit<2>, 7},
		        {"OSD", fake_init<3>, fake_exit<3>, 7},
		        {"Encoder", fake_init<4>, fake_exit<4>, 7},
		        {"FB", fake_init<5>, fake_exit<5>, 0x1000},
		};
		std::copy(std::begin(fakes), std::end(fakes), table);
		g_calls.clear();
		g_failing = -1;
	}
	~SystemTest() override
	{
		vov::system_exit();
		std::copy(saved_.begin(), saved_.end(), vov::sys_modules());
	}

	std::vector<vov::SysModuleEntry> saved_;
};

TEST_F(SystemTest, AFailedStartUndoesTheModulesStartedBeforeInReverse)
{
	// clang-format off
	struct Case {
		int failing;
		std::vector<std::string> calls;
	} cases[] = {
	        {0, {"init 0"}},
	        {3, {"init 0", "init 1", "init 2", "init 3", "exit 2", "exit 1", "exit 0"}},
	        {5, {"init 0", "init 1", "init 2", "init 3", "init 4", "init 5", "exit 4", "exit 3", "exit 2", "exit 1", "exit 0"}},
	};
	// clang-format on
	for (const auto &c : cases) {
		g_calls.clear();
		g_failing = c.failing;
		g_failure = -20 - c.failing;
		EXPECT_EQ(VOV_System_Init(), -20 - c.failing);
		EXPECT_EQ(g_calls, c.calls) << c.failing;
		g_calls.clear();
		EXPECT_EQ(VOV_System_Exit(), 0);
		EXPECT_THAT(g_calls, IsEmpty()) << "a failed start leaves nothing to stop";
	}
}

// The kernel log is where the records go, and a caller rarely reads it: a failed start prints its
// failed step and the error records behind it, and only those of this start.
TEST_F(SystemTest, AFailedStartPrintsTheErrorRecordsBehindItOnStderr)
{
	struct Case {
		int failing;
		std::string printed;
	};
	const Case cases[] = {
	        {-1, ""},
	        {0, "VOV_System_Init failed; its error records:\n"
	            "  Fake: module 0 cannot start\n"
	            "  System: DSystem failed\n"},
	        {3, "VOV_System_Init failed; its error records:\n"
	            "  Fake: module 3 cannot start\n"
	            "  System: OSD failed\n"},
	};
	// The chip identity read at the start finds its registers.
	zercam::test::SimBoard board;
	for (const Case &row : cases) {
		SCOPED_TRACE(row.failing);
		g_failing = row.failing;
		VOV_LOG(VOV_LOG_ERROR, "Fake", "a record from before the start\n");
		std::string printed = zercam::test::written_to_stderr_by([] { VOV_System_Init(); });
		VOV_LOG(VOV_LOG_ERROR, "Fake", "a record from after the start\n");
		EXPECT_EQ(printed, row.printed);
		VOV_System_Exit();
	}
}

TEST_F(SystemTest, StartAndExitRunOnceEachAndInTableOrder)
{
	ASSERT_EQ(VOV_System_Init(), 0);
	EXPECT_EQ(VOV_System_Init(), 0);
	EXPECT_EQ(g_calls, (std::vector<std::string>{"init 0", "init 1", "init 2", "init 3",
	                                             "init 4", "init 5"}));
	g_calls.clear();
	EXPECT_EQ(VOV_System_Exit(), 0);
	EXPECT_EQ(VOV_System_Exit(), 0);
	EXPECT_EQ(g_calls, (std::vector<std::string>{"exit 0", "exit 1", "exit 2", "exit 3",
	                                             "exit 4", "exit 5"}));
	g_calls.clear();
	EXPECT_EQ(VOV_System_Init(), 0) << "a stopped system starts again";
	EXPECT_EQ(g_calls.size(), 6u);
}

// The real table: the debug channel and the four devices come up and go down again. The OSD takes
// its memory from the allocator, so the board has reserved memory.
TEST(SystemStartUp, TheWholeTableStartsAndStops)
{
	zercam::test::AllocBoard board;
	vov::debug_shm_set_name_suffix("_system" + std::to_string(getpid()));
	vov::DebugShmNames names = vov::debug_shm_names();
	size_t first = zercam::test::kernel_log()->records().size();
	printed_by([&] {
		ASSERT_EQ(VOV_System_Init(), 0);
		EXPECT_TRUE(std::filesystem::exists("/dev/shm/" + names.shm));
		EXPECT_EQ(VOV_System_Exit(), 0);
	});
	EXPECT_FALSE(std::filesystem::exists("/dev/shm/" + names.shm));
	vov::debug_shm_set_name_suffix("");

	std::vector<std::string> calling;
	for (const auto &message : zercam::test::log_messages(first)) {
		if (message.rfind("Calling ", 0) == 0 || message.rfind("VOV_System_Init", 0) == 0)
			calling.push_back(message);
	}
	const std::string each[] = {"DSystem", "FrameSource", "IVS", "OSD", "Encoder", "FB"};
	std::vector<std::string> expected{"VOV_System_Init Orvanel SDK Version:1.1.1-6589a60e-Sat "
	                                  "Oct 17 10:28:17 2020 +0800, built: Oct 20 2020 "
	                                  "14:09:57\n"};
	for (int round = 0; round < 2; round++) {
		for (const auto &name : each)
			expected.push_back("Calling " + name + "\n");
	}
	EXPECT_THAT(calling, ElementsAreArray(expected));
}

} // namespace
