/*
 * Checks get_bootup_timer on a simulated board whose tick count is preset for each case: the
 * milliseconds go to stderr and, as the same text, into the log, while a failed open or mmap of
 * /dev/mem is printed and gives -1.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cerrno>

#include "tests/support/capture.h"
#include "tests/support/sim_board.h"
#include "vov_system_util.h"

namespace {

using zercam::test::printed_by;
using zercam::test::written_to_stderr_by;

TEST(BootupTimer, TicksBecomeMilliseconds)
{
	zercam::test::SimBoard board;
	// A tick is worth 128/375 ms and the fraction is dropped: 46875 ticks give exactly 16000,
	// 1000000 give 341333.
	struct Case {
		uint32_t ticks;
		const char *line;
	} cases[] = {
	        {46875, "probe:16000(ms)\n"},
	        {1000000, "probe:341333(ms)\n"},
	        {0, "probe:0(ms)\n"},
	        // The 64-bit product keeps the largest count exact.
	        {0xFFFFFFFF, "probe:1466015503(ms)\n"},
	};
	for (const auto &c : cases) {
		plat::sim::preset_boot_ticks(c.ticks);
		size_t first = zercam::test::kernel_log()->records().size();
		EXPECT_EQ(written_to_stderr_by([&] { EXPECT_EQ(get_bootup_timer("probe"), 0); }),
		          c.line);
		auto records = zercam::test::kernel_log()->records();
		ASSERT_EQ(records.size(), first + 1);
		EXPECT_EQ(records.back().tag(), "TTFF");
		EXPECT_EQ(records.back().priority(), 4);
		EXPECT_EQ(records.back().message(), c.line);
	}
}

TEST(BootupTimer, FailuresArePrinted)
{
	zercam::test::SimBoard board;
	board.mem().fail_open(EACCES);
	int result = 0;
	EXPECT_EQ(printed_by([&] { result = get_bootup_timer("probe"); }),
	          "open /dev/mem failed\nread reg error\n");
	EXPECT_EQ(result, -1);
	board.mem().fail_open(0);

	// This device can be opened but offers no memory window, so the failure moves on from open to
	// mmap.
	plat::register_device("/dev/mem", std::make_shared<plat::sim::PhysMemoryView>([] {
		                      return std::optional<plat::sim::PhysWindow>();
	                      }));
	EXPECT_EQ(printed_by([&] { result = get_bootup_timer("probe"); }),
	          "mmap failed\nread reg error\n");
	EXPECT_EQ(result, -1);
}

} // namespace
