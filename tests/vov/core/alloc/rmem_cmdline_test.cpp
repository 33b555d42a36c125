/*
 * Checks the path from the kernel command line to a usable memory window, one step at a time. The
 * text is read up to a byte limit, the rmem entry is found in it, its size and base are parsed as
 * numbers with an optional unit, and the result is tested against the 32-bit address space. Most
 * tests run a table of inputs through one step; only the reading test needs a temporary root with
 * a file in it.
 */
#include "src/vov/core/alloc/rmem_cmdline.h"

#include <gtest/gtest.h>

#include "tests/support/temp_root.h"

namespace {

// The used column is how far the end pointer moves, unit included, so a caller can look for the @
// there. 17179869184G is exactly 2^64 and is held at UINT64_MAX instead of wrapping to 0.
TEST(RmemCmdline, SizesInEveryBaseAndUnit)
{
	struct Case {
		const char *text;
		uint64_t bytes;
		size_t used;
	} cases[] = {
	        {"512K", 524288, 4},
	        {"512k", 524288, 4},
	        {"16M@0x2a00000", 16u << 20, 3},
	        {"1G", 1ull << 30, 2},
	        {"1g", 1ull << 30, 2},
	        {"0x1000", 0x1000, 6},
	        {"010", 8, 3},
	        {"123", 123, 3},
	        {"123 mem=1", 123, 3},
	        {"7X", 7, 1},
	        {"", 0, 0},
	        {"abc", 0, 0},
	        {"17179869184G", UINT64_MAX, 12},
	        {"99999999999999999999", UINT64_MAX, 20},
	};
	for (const auto &c : cases) {
		const char *end = nullptr;
		EXPECT_EQ(rmem_parse_size(c.text, &end), c.bytes) << c.text;
		EXPECT_EQ(static_cast<size_t>(end - c.text), c.used) << c.text;
	}
	EXPECT_EQ(rmem_parse_size("4M", nullptr), 4u << 20);
}

// The key has to begin a word: xrmem= is passed over and the search goes on to a later rmem=. A
// missing base is accepted as 0, a size of 0 is not.
TEST(RmemCmdline, EntryNeedsTheKeyWithItsEqualsSignAndASize)
{
	struct Case {
		const char *cmdline;
		bool found;
		uint64_t size, base;
	} cases[] = {
	        {"console=ttyS1 rmem=16M@0x2a00000 init=/linuxrc", true, 16u << 20, 0x2a00000},
	        {"rmem=16M", true, 16u << 20, 0},
	        {"rmem=0x800000@010", true, 0x800000, 8},
	        {"mem=64M rmem=4M@0x3c00000\n", true, 4u << 20, 0x3c00000},
	        {"xrmem=1M@0x100 rmem=2M@0x200000", true, 2u << 20, 0x200000},
	        {"console=ttyS1 rmem", false, 0, 0},
	        {"rmem", false, 0, 0},
	        {"rmem=", false, 0, 0},
	        {"rmem:16M@0x100", false, 0, 0},
	        {"rmem=0@0x100", false, 0, 0},
	        {"rmem=M@0x100", false, 0, 0},
	        {"rmem=-1", false, 0, 0},
	        {"rmem= 16M", false, 0, 0},
	        {"xrmem=1M", false, 0, 0},
	        {"", false, 0, 0},
	};
	for (const auto &c : cases) {
		auto region = vov::parse_rmem_entry(c.cmdline);
		ASSERT_EQ(region.has_value(), c.found) << c.cmdline;
		if (c.found) {
			EXPECT_EQ(region->size, c.size) << c.cmdline;
			EXPECT_EQ(region->base, c.base) << c.cmdline;
		}
	}
}

// A window may end exactly at 2^32. The row of 5 * 2^30 bytes would pass as 1 GiB if cut to 32
// bits, and UINT64_MAX + 0x1000 would wrap to 0xfff if simply added.
TEST(RmemCmdline, WindowMustLieInThe32BitAddressSpace)
{
	constexpr uint64_t k4G = uint64_t{1} << 32;
	struct Case {
		uint64_t size, base;
		bool fits;
	} cases[] = {
	        {16u << 20, 0x2a00000, true},  {k4G - 1, 0, true},
	        {0x1000, k4G - 0x1000, true},  {k4G, 0, false},
	        {5 * (k4G >> 2), 0, false},    {0x1000, k4G, false},
	        {0x2000, k4G - 0x1000, false}, {UINT64_MAX, 0x1000, false},
	        {0x1000, UINT64_MAX, false},
	};
	for (const auto &c : cases) {
		auto window = vov::rmem_window_32({c.size, c.base});
		ASSERT_EQ(window.has_value(), c.fits) << c.size << "@" << c.base;
		if (c.fits) {
			EXPECT_EQ(window->size, c.size);
			EXPECT_EQ(window->base, c.base);
		}
	}
}

TEST(RmemCmdline, ReadIsBoundedAndReportsWhatFailed)
{
	zercam::test::TempRoot root;
	EXPECT_EQ(vov::read_kernel_cmdline(1024).status, vov::CmdlineStatus::OpenFailed);
	root.write_file("/proc/cmdline", "");
	EXPECT_EQ(vov::read_kernel_cmdline(1024).status, vov::CmdlineStatus::ReadFailed);

	// An entry beyond the bytes read is not seen, and the text read is terminated.
	std::string padding(1100, 'a');
	root.write_file("/proc/cmdline", padding + " rmem=16M@0x2a00000");
	auto cmdline = vov::read_kernel_cmdline(1024);
	ASSERT_EQ(cmdline.status, vov::CmdlineStatus::Ok);
	EXPECT_EQ(cmdline.text.size(), 1024u);
	EXPECT_EQ(cmdline.text.c_str()[1024], '\0');
	EXPECT_FALSE(vov::parse_rmem_entry(cmdline.text));

	// An entry cut by the limit parses only as far as it was read.
	root.write_file("/proc/cmdline", std::string(1015, 'a') + " rmem=16M@0x2a00000");
	// 1015 letters and the nine characters of " rmem=16M" make 1024, so the limit falls just
	// before the @ and the base comes out as 0.
	auto cut = vov::read_kernel_cmdline(1024);
	auto region = vov::parse_rmem_entry(cut.text);
	ASSERT_TRUE(region);
	EXPECT_EQ(region->size, 16u << 20);
	EXPECT_EQ(region->base, 0u);
}

} // namespace
