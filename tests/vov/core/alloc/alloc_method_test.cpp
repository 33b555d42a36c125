// The allocation methods against the simulated drivers: what the command line yields, which
// regions are refused, translations at the region's edges, and nothing held after a failure.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cerrno>

#include "platform/mem_requests.h"
#include "platform/sim/phys_memory.h"
#include "platform/sim/pmem_device.h"
#include "src/vov/core/alloc/kmalloc_method.h"
#include "src/vov/core/alloc/malloc_method.h"
#include "src/vov/core/alloc/pmem_method.h"
#include "src/vov/core/alloc/rmem_cmdline.h"
#include "tests/support/alloc_board.h"
#include "tests/support/mips_ioctl.h"

namespace {

using testing::Contains;
using zercam::test::AllocBoard;

// Each row gets a fresh board with its own command line and runs init() on it, so parsing, the
// range check and the mapping are tested together. Sizes and addresses follow the C prefixes:
// 0100000 is octal for 32768 bytes, and the address 0200000000 is 0x2000000.
TEST(AllocCmdline, ReservedRegionTable)
{
	// A refused row expects both region fields to be 0. 2G@0x1000 ends at 0x80001000, inside the
	// 32-bit space, but 2^31 is one more than an int32_t length can hold. 17179869185G is 2^64 +
	// 2^30 bytes, which would look like a harmless 1G if the multiplication wrapped.
	struct Case {
		const char *cmdline;
		int result;
		uint32_t paddr;
		int32_t length;
	} cases[] = {
	        {"rmem=16M@0x2f00000", 0, 0x2f00000, 16 << 20},
	        {"mem=64M rmem=0x1000000@0x3000000 init=/linuxrc", 0, 0x3000000, 16 << 20},
	        {"rmem=16384k@0x3000000", 0, 0x3000000, 16 << 20},
	        {"rmem=0100000@0x3000000", 0, 0x3000000, 0100000},
	        {"rmem=8M@0200000000", 0, 0200000000, 8 << 20},
	        {"rmem=1m@0x3000000", 0, 0x3000000, 1 << 20},
	        // No address, no "rmem", no "=" and regions beyond the 32-bit space are refused.
	        {"rmem=512K", -1, 0, 0},
	        {"mem=64M init=/linuxrc", -1, 0, 0},
	        {"rmem", -1, 0, 0},
	        {"rmem:16M@0x3000000", -1, 0, 0},
	        {"rmem=16M@0xfff00000", -1, 0, 0},
	        {"rmem=4G@0x1000", -1, 0, 0},
	        {"rmem=2G@0x1000", -1, 0, 0},
	        {"rmem=17179869185G@0x1000", -1, 0, 0},
	};
	for (const auto &c : cases) {
		AllocBoard board(c.cmdline);
		vov::KmallocMethod method;
		vov::MappedRegion region;
		EXPECT_EQ(method.init(region), c.result) << c.cmdline;
		EXPECT_EQ(region.paddr, c.paddr) << c.cmdline;
		EXPECT_EQ(region.length, c.length) << c.cmdline;
	}
}

// Both command lines make init() return -1, but at different steps. rmem=512K parses, as 512 *
// 1024 = 524288 bytes at address 0, and is turned down afterwards; without an rmem entry the
// lookup itself fails and leaves two records.
TEST(AllocCmdline, RefusalsAreLoggedAsTheDriverPathNamesThem)
{
	{
		AllocBoard board("rmem=512K");
		vov::KmallocMethod method;
		vov::MappedRegion region;
		EXPECT_EQ(method.init(region), -1);
		EXPECT_THAT(board.messages(),
		            Contains("alloc_kmem_init mmap Addr 0 and Size 524288 error\n"));
	}
	{
		AllocBoard board("console=ttyS1");
		vov::KmallocMethod method;
		vov::MappedRegion region;
		EXPECT_EQ(method.init(region), -1);
		EXPECT_THAT(board.messages(),
		            Contains("get_kmem_info fread (/proc/cmdline) error\n"));
		EXPECT_THAT(board.messages(), Contains("get kmem info failed\n"));
	}
}

// The pmem base is read as hexadecimal with or without 0x, so @3000000 means 0x3000000, and only
// its low 32 bits are kept: 0x123456789 becomes 0x23456789. A negative size gets through this
// parser; PmemMethod::init() is the one that refuses it.
TEST(AllocCmdline, PmemAndFastStartEntries)
{
	struct PmemCase {
		const char *cmdline;
		bool found;
		int64_t megabytes;
		uint32_t base;
	} pmem_cases[] = {
	        {"pmem=8M@0x4000000", true, 8, 0x4000000},
	        {"mem=64M pmem=16M@3000000 x", true, 16, 0x3000000},
	        {"pmem=-3M@0x10", true, -3, 0x10},
	        {"pmem=8M", true, 8, 0},
	        {"pmem=99999999999999999999999M@0x1", true, INT64_MAX, 1},
	        {"pmem=8M@0x123456789", true, 8, 0x23456789},
	        {"pmem", false, 0, 0},
	        {"pmem=", false, 0, 0},
	        {"pmem=M@0x1", false, 0, 0},
	        {"rmem=8M", false, 0, 0},
	};
	for (const auto &c : pmem_cases) {
		auto entry = vov::parse_pmem_entry(c.cmdline);
		ASSERT_EQ(entry.has_value(), c.found) << c.cmdline;
		if (entry) {
			EXPECT_EQ(entry->megabytes, c.megabytes) << c.cmdline;
			EXPECT_EQ(entry->base, c.base) << c.cmdline;
		}
	}

	// An absent key or a number above INT32_MAX gives nullopt, while a key with no digits after it
	// gives 0. A caller therefore cannot tell "len=" from "len=0".
	struct KeyCase {
		const char *text;
		const char *key;
		std::optional<int32_t> value;
	} key_cases[] = {
	        {"init_vw=1920 init_vh=1080", "init_vh=", 1080},
	        {"len=4096\n", "len=", 4096},
	        {"len=", "len=", 0},
	        {"len=x", "len=", 0},
	        {"len=2147483647", "len=", INT32_MAX},
	        {"len=2147483648", "len=", std::nullopt},
	        {"len=99999999999999999999999", "len=", std::nullopt},
	        {"nrvbs2", "nrvbs=", std::nullopt},
	        {"", "len=", std::nullopt},
	};
	for (const auto &c : key_cases)
		EXPECT_EQ(vov::parse_decimal_after(c.text, c.key), c.value) << c.text;
}

// The payload size is encoded from bit 16 upwards: 12 shows as 00c in 0xc00c7200 and 4 as 004 in
// 0x80047003. MIPS Linux lays out the direction bits in its own way, so the numbers are pinned
// here as literals.
TEST(AllocMethod, RequestNumbersAreTheTargets)
{
	using zercam::test::mips_request;
	EXPECT_EQ(mips_request(plat::mem::kRmemFlushCache, 12), 0xc00c7200u);
	EXPECT_EQ(mips_request(plat::mem::kPmemGetSize, 4), 0x80047003u);
	EXPECT_EQ(mips_request(plat::mem::kPmemGetPhys, 4), 0x80047001u);
}

// Both translations count the address just past the region as part of it, so the end maps to the
// end; one byte further, or one byte before the start, gives 0.
TEST(AllocMethod, KmallocTranslatesBothEndsAndFlushesThroughTheDriver)
{
	AllocBoard board;
	vov::KmallocMethod method;
	vov::MappedRegion region;
	ASSERT_EQ(method.init(region), 0);
	uintptr_t base = region.vaddr;
	EXPECT_EQ(method.get_paddr(base), zercam::test::kRmemBase);
	EXPECT_EQ(method.get_paddr(base + zercam::test::kRmemSize),
	          zercam::test::kRmemBase + zercam::test::kRmemSize);
	EXPECT_EQ(method.get_paddr(base - 1), 0u);
	EXPECT_EQ(method.get_paddr(base + zercam::test::kRmemSize + 1), 0u);
	EXPECT_EQ(method.get_vaddr(zercam::test::kRmemBase + 4096), base + 4096);
	EXPECT_EQ(method.get_vaddr(zercam::test::kRmemBase + zercam::test::kRmemSize),
	          base + zercam::test::kRmemSize);
	EXPECT_EQ(method.get_vaddr(zercam::test::kRmemBase - 1), 0u);
	EXPECT_THAT(board.messages(), Contains(testing::StartsWith("vaddr input error ")));
	EXPECT_THAT(board.messages(), Contains("paddr input error\n"));

	EXPECT_EQ(method.flush_cache(base + 8192, 4096, 1), 0);
	// The end address translates, yet a flush starting there would cover 4096 bytes outside the
	// region. It fails and adds nothing to the driver's list, which is why one flush is expected
	// below.
	EXPECT_EQ(method.flush_cache(base + zercam::test::kRmemSize, 4096, 2), -1);
	auto flushes = board.rmem().flushes();
	ASSERT_EQ(flushes.size(), 1u);
	EXPECT_EQ(flushes[0].vaddr, base + 8192);
	EXPECT_EQ(flushes[0].size, 4096);
	EXPECT_EQ(flushes[0].dir, 1);
}

TEST(AllocMethod, FailedStartsHoldNothing)
{
	AllocBoard board;
	// Counted once the board is up, so that whatever the board holds itself is in both the first
	// and the last count.
	size_t descriptors = zercam::test::open_descriptors();
	size_t mappings = zercam::test::phys_memory_mappings();
	{
		// This fault strikes after /dev/rmem has been opened, so the descriptor has to be given
		// back as well.
		board.rmem().faults().fail_nth(plat::sim::DeviceFaults::Call::mmap, 1, ENOMEM);
		vov::KmallocMethod method;
		vov::MappedRegion region;
		EXPECT_EQ(method.init(region), -1);
		EXPECT_THAT(board.messages(), Contains("mmap failed\n"));
	}
	{
		board.rmem().faults().fail_open(EACCES);
		vov::KmallocMethod method;
		vov::MappedRegion region;
		EXPECT_EQ(method.init(region), -1);
		EXPECT_THAT(board.messages(), Contains("open /dev/rmem failed\n"));
		board.rmem().faults().fail_open(0);
	}
	// By now both methods have been destroyed, so the counts cover init() and the destructor
	// together.
	EXPECT_EQ(zercam::test::open_descriptors(), descriptors);
	EXPECT_EQ(zercam::test::phys_memory_mappings(), mappings);
}

// The command line and the simulated device describe the same 8 MiB at 0x4000000; tests then
// change one side to make them disagree. pmem_ is built before the constructor body runs, so it is
// ready to be registered there.
class PmemMethodTest : public testing::Test {
protected:
	PmemMethodTest() : board_("console=ttyS1 pmem=8M@0x4000000")
	{
		plat::register_device("/dev/pmem", pmem_);
	}
	~PmemMethodTest() override { plat::unregister_device("/dev/pmem"); }

	AllocBoard board_;
	std::shared_ptr<plat::sim::PmemDevice> pmem_ =
	        std::make_shared<plat::sim::PmemDevice>(0x4000000, 8u << 20);
};

TEST_F(PmemMethodTest, MapsTheDriversRegionAndTranslates)
{
	vov::PmemMethod method;
	vov::MappedRegion region;
	ASSERT_EQ(method.init(region), 0);
	EXPECT_EQ(region.length, 8 << 20);
	EXPECT_EQ(region.paddr, 0x4000000u);
	EXPECT_EQ(method.get_paddr(region.vaddr + 100), 0x4000000u + 100);
	EXPECT_EQ(method.get_vaddr(0x4000000u + 100), region.vaddr + 100);
	// The descriptor is closed once the region is known.
	EXPECT_EQ(pmem_->log().texts().back(), "close");

	// What is written through the mapping is physical memory at the driver's address.
	static_cast<volatile uint32_t *>(reinterpret_cast<void *>(region.vaddr))[1] = 0xfeedf00d;
	// Element 1 of a uint32_t array is 4 bytes in, hence 0x4000004. The volatile store above keeps
	// the compiler from dropping a write that is only read back by this other route.
	EXPECT_EQ(plat::sim::phys_read32(0x4000004), 0xfeedf00du);
	EXPECT_EQ(method.flush_cache(region.vaddr, 4, 1), -1);
}

// The length to map comes from the command line (8M) and the driver reports its own. A report of
// 1M cuts the region to 1M, while a report of 64M cannot stretch it beyond the 8M that were
// mapped.
TEST_F(PmemMethodTest, TheSmallerOfMappedAndReportedSizeIsUsed)
{
	pmem_->report_size(1u << 20);
	vov::PmemMethod method;
	vov::MappedRegion region;
	ASSERT_EQ(method.init(region), 0);
	EXPECT_EQ(region.length, 1 << 20);
	pmem_->report_size(64u << 20);
	vov::PmemMethod larger;
	ASSERT_EQ(larger.init(region), 0);
	EXPECT_EQ(region.length, 8 << 20);
}

// The request's return value, -1, is what reaches the log and the caller; the EIO set here appears
// in neither.
TEST_F(PmemMethodTest, RequestFailuresReturnTheDriversResultAndHoldNothing)
{
	size_t descriptors = zercam::test::open_descriptors();
	size_t mappings = zercam::test::phys_memory_mappings();
	struct Case {
		unsigned long request;
		const char *message;
	} cases[] = {
	        {plat::mem::kPmemGetSize, "pmem get size error (ret = -1)\n"},
	        {plat::mem::kPmemGetPhys, "pmem get phys address error (ret=-1)\n"},
	};
	for (const auto &c : cases) {
		// Without clearing, the first row's fault would still be active and stop the second row
		// before its own request.
		pmem_->faults().clear();
		pmem_->faults().fail_request(c.request, EIO);
		vov::PmemMethod method;
		vov::MappedRegion region;
		EXPECT_EQ(method.init(region), -1);
		EXPECT_THAT(board_.messages(), Contains(c.message));
	}
	EXPECT_EQ(zercam::test::open_descriptors(), descriptors);
	EXPECT_EQ(zercam::test::phys_memory_mappings(), mappings);
}

// 2048M is 2^31 bytes, one more than INT32_MAX. 4097M is 2^32 + 2^20 bytes, which would pass for
// 1M if cut to 32 bits before the check.
TEST_F(PmemMethodTest, SizesARegionCannotHoldAreRefused)
{
	for (const char *cmdline : {"pmem=0M@0x4000000", "pmem=-8M@0x4000000", "pmem=2048M@0x1000",
	                            "pmem=4097M@0x1000", "console=ttyS1"}) {
		// Replacing the file after the board was built works because init() reads the command line
		// anew on each call.
		board_.root().write_file("/proc/cmdline", cmdline);
		vov::PmemMethod method;
		vov::MappedRegion region;
		EXPECT_EQ(method.init(region), -1) << cmdline;
	}
	EXPECT_THAT(board_.messages(), Contains("get pmem size -1 failed\n"));
	// An empty device log shows that the size was refused before /dev/pmem was opened.
	EXPECT_TRUE(pmem_->log().texts().empty());
}

// Plain memory has a usable, page-aligned virtual address but no physical one, so paddr and both
// translations give 0 and a flush fails. The length is fixed at 33554432 bytes, that is 32 MiB,
// with no command line entry involved.
TEST(AllocMethod, MallocHasNoPhysicalAddresses)
{
	AllocBoard board;
	vov::MallocMethod method;
	vov::MappedRegion region;
	ASSERT_EQ(method.init(region), 0);
	EXPECT_EQ(region.length, 33554432);
	EXPECT_EQ(region.paddr, 0u);
	EXPECT_EQ(region.vaddr % 4096, 0u);
	EXPECT_EQ(method.get_paddr(region.vaddr), 0u);
	EXPECT_EQ(method.get_vaddr(0), 0u);
	EXPECT_EQ(method.flush_cache(region.vaddr, 16, 1), -1);
	EXPECT_THAT(board.messages(), Contains("alloc_malloc_get_paddr is not support\n"));
}

} // namespace
