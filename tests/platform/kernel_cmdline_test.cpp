/*
 * Pins down the size@base form of a memory window, first on bare strings and then as read from the
 * command line under a temporary root.
 */
#include "platform/sim/kernel_cmdline.h"

#include <gtest/gtest.h>

#include "tests/support/temp_root.h"

namespace {

TEST(KernelCmdline, SizeAtBaseForms)
{
	// Numbers follow the C prefixes, so 010 is octal and means 8. In the overflow row,
	// 17179869184G is 2^34 times 2^30, one more than 64 bits can hold.
	struct Case {
		const char *text;
		bool valid;
		uint64_t base, size;
	} cases[] = {
	        {"16M@0x2a00000", true, 0x2a00000, 16u << 20},
	        {"512K@0x100000", true, 0x100000, 512u << 10},
	        {"1G@0", true, 0, 1ull << 30},
	        {"0x1000@010", true, 8, 0x1000},
	        {"16M", false, 0, 0},
	        {"@0x100", false, 0, 0},
	        {"16M@", false, 0, 0},
	        {"16M@0x100junk", false, 0, 0},
	        {"-8@8", false, 0, 0},
	        {"8@+8", false, 0, 0},
	        {"17179869184G@0", false, 0, 0},
	        {"99999999999999999999@0", false, 0, 0},
	};
	for (const auto &c : cases) {
		auto window = plat::sim::parse_size_at_base(c.text);
		ASSERT_EQ(window.has_value(), c.valid) << c.text;
		if (c.valid) {
			EXPECT_EQ(window->base, c.base) << c.text;
			EXPECT_EQ(window->size, c.size) << c.text;
		}
	}
}

TEST(KernelCmdline, ReadsTheRootsCommandLine)
{
	zercam::test::TempRoot root;
	EXPECT_FALSE(plat::sim::rmem_window());
	root.write_file("/proc/cmdline", "mem=64M rmem=16M@0x2a00000 nrvbs=2\n");
	auto window = plat::sim::rmem_window();
	ASSERT_TRUE(window);
	EXPECT_EQ(window->base, 0x2a00000u);
	EXPECT_EQ(plat::sim::cmdline_value("nrvbs"), "2");
	// A key must match whole: "rme" is only the start of "rmem".
	EXPECT_FALSE(plat::sim::cmdline_value("rme"));
}

} // namespace
