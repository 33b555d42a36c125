/*
 * Drives the register calls of vov_system_util.h against a simulated board and compares them with
 * phys_read32 and phys_write32, which reach the simulated memory directly. One group of calls maps
 * a window for a single access; get_mapped_addr instead leaves a window with the caller, who reads
 * through it and must unmap it. Both kinds open /dev/mem, so the failure tests make that open fail
 * or replace the device with one that maps nothing. The board's log of opens and mappings shows
 * how large a window was asked for.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cerrno>
#include <sys/mman.h>
#include <unistd.h>

#include "platform/sim/phys_memory.h"
#include "tests/support/sim_board.h"
#include "vov_system_util.h"

namespace {

using plat::sim::phys_read32;
using plat::sim::phys_write32;
using testing::Contains;
using testing::ElementsAre;

// Read at run time, so the expected window sizes follow the page size of the machine that runs the
// tests.
const uint32_t kPage = static_cast<uint32_t>(sysconf(_SC_PAGESIZE));

// Each test gets a new board, so the exact message lists compared below start out empty.
class Registers : public testing::Test {
protected:
	zercam::test::SimBoard board_;
};

TEST_F(Registers, WordsWrittenReadBackThroughEveryPath)
{
	ASSERT_EQ(system_write_reg(0x13540100, 0xCAFEF00D), 0);
	EXPECT_EQ(phys_read32(0x13540100), 0xCAFEF00Du);

	phys_write32(0x13540104, 0x01020304);
	uint32_t value = 0;
	ASSERT_EQ(system_read_reg(0x13540104, &value), 0);
	EXPECT_EQ(value, 0x01020304u);
	ASSERT_EQ(cpu_read_reg(0x13540100, &value), 0);
	EXPECT_EQ(value, 0xCAFEF00Du);

	value = 0x55AA55AA;
	// The last argument picks the direction: 1 writes the word value points to, 0 reads the
	// register into it.
	ASSERT_EQ(regrw(0x13540108, &value, 1), 0);
	uint32_t back = 0;
	ASSERT_EQ(regrw(0x13540108, &back, 0), 0);
	EXPECT_EQ(back, 0x55AA55AAu);
}

// The window must cover 32 bytes from the register. With 4096-byte pages, offset 4064 ends exactly
// at 4096 and needs one page, while offset 4068 ends at 4100 and needs two.
TEST_F(Registers, RegisterNearThePageEndGetsTwoPages)
{
	struct Case {
		uint32_t addr;
		size_t pages;
	} cases[] = {
	        {0x13541000, 1},
	        {0x13541000 + kPage - 32, 1},
	        {0x13541000 + kPage - 28, 2},
	        {0x13541000 + kPage - 4, 2},
	};
	for (const auto &c : cases) {
		// Marks the end of the log before the write, so the slice compared below holds this case's
		// open and mmap alone.
		size_t before = board_.mem().log().texts().size();
		ASSERT_EQ(system_write_reg(c.addr, c.addr), 0);
		EXPECT_EQ(phys_read32(c.addr), c.addr);
		auto texts = board_.mem().log().texts();
		char expected[64];
		// The mapping starts at the page's base in all four cases; the length alone varies.
		snprintf(expected, sizeof expected, "mmap 0x%x+0x%zx", 0x13541000u,
		         c.pages * kPage);
		EXPECT_THAT(std::vector<std::string>(texts.begin() + static_cast<long>(before),
		                                     texts.end()),
		            ElementsAre("open", expected))
		        << std::hex << c.addr;
	}
}

TEST_F(Registers, UnalignedAndNullAreRefused)
{
	uint32_t value = 0;
	// The first address is one byte and the second two bytes past a multiple of four. The third is
	// aligned and is refused for its null pointer.
	EXPECT_EQ(regrw(0x13540231, &value, 0), -1);
	EXPECT_EQ(system_write_reg(0x13540202, 1), -1);
	EXPECT_EQ(regrw(0x13540230, nullptr, 0), -1);
	EXPECT_THAT(board_.messages(), Contains("unaligned register address 0x13540231\n"));
}

TEST_F(Registers, FailuresAreLoggedAndReported)
{
	uint32_t value = 0;
	board_.mem().fail_open(EACCES);
	EXPECT_EQ(regrw(0x13540200, &value, 0), -1);
	// Opening works again from here, so the next failure has to come from the mapping.
	board_.mem().fail_open(0);

	// A view that covers nothing refuses every mapping.
	plat::register_device("/dev/mem", std::make_shared<plat::sim::PhysMemoryView>([] {
		                      return std::optional<plat::sim::PhysWindow>();
	                      }));
	EXPECT_EQ(regrw(0x13540200, &value, 0), -1);
	EXPECT_THAT(board_.messages(), ElementsAre("open /dev/mem failed\n", "mmap failed\n"));
}

// Unmaps a kept register window at the end of a test.
struct KeptMapping {
	void *map = nullptr;
	int length = 0;
	// A refused get_mapped_addr leaves map null, and then there is nothing to unmap.
	~KeptMapping()
	{
		if (map)
			munmap(map, static_cast<size_t>(length));
	}
};

TEST_F(Registers, KeptMappingFollowsTheRegister)
{
	const uint32_t line_counter = 0x13309888;
	KeptMapping kept;
	uintptr_t addr = 0;
	ASSERT_EQ(get_mapped_addr(line_counter, 32, 0, &addr, &kept.map, &kept.length), 0);
	EXPECT_EQ(kept.length, static_cast<int>(kPage));
	// The returned address keeps the register's offset in its page: with 4096-byte pages,
	// 0x13309888 lies 0x888 bytes into the mapping.
	EXPECT_EQ(addr - reinterpret_cast<uintptr_t>(kept.map), line_counter % kPage);

	// The window was mapped once, before these writes, so each new value must show through it
	// without another mapping.
	for (uint32_t lines : {0x00010000u, 0x02d00000u, 0x04380000u}) {
		phys_write32(line_counter, lines);
		EXPECT_EQ(read_mapped_reg32(addr), lines);
	}
	ASSERT_EQ(system_write_reg(line_counter, 0x12340000), 0);
	EXPECT_EQ(read_mapped_reg32(addr), 0x12340000u);
}

// The offset in the page counts towards the limit. With 4096-byte pages, 16 + 4096 = 4112 takes
// two pages and 0 + 8192 just fits in two, but 4 + 8192 = 8196 is refused.
TEST_F(Registers, KeptWindowMustFitInTwoPages)
{
	struct Case {
		uint32_t paddr;
		int len;
		int result;
		int pages;
	} cases[] = {
	        {0x13380000, static_cast<int>(kPage), 0, 1},
	        {0x13380010, static_cast<int>(kPage), 0, 2},
	        {0x13380000, static_cast<int>(2 * kPage), 0, 2},
	        {0x13380004, static_cast<int>(2 * kPage), -1, 0},
	        {0x13380000, static_cast<int>(2 * kPage) + 1, -1, 0},
	        {0x13380000, -1, -1, 0},
	};
	for (const auto &c : cases) {
		// Declared inside the loop, so each case's window is unmapped before the next one is asked
		// for.
		KeptMapping kept;
		uintptr_t addr = 0;
		EXPECT_EQ(get_mapped_addr(c.paddr, c.len, 1, &addr, &kept.map, &kept.length),
		          c.result)
		        << std::hex << c.paddr << " " << std::dec << c.len;
		// A refused request has pages 0 here: the length must still be the 0 it started with.
		EXPECT_EQ(kept.length, c.pages * static_cast<int>(kPage));
	}
	uintptr_t addr = 0;
	void *map = nullptr;
	int length = 0;
	// Four bytes would fit, so these are refused for the one output pointer that is null in each
	// call.
	EXPECT_EQ(get_mapped_addr(0x13380000, 4, 0, nullptr, &map, &length), -1);
	EXPECT_EQ(get_mapped_addr(0x13380000, 4, 0, &addr, nullptr, &length), -1);
	EXPECT_EQ(get_mapped_addr(0x13380000, 4, 0, &addr, &map, nullptr), -1);
}

TEST_F(Registers, KeptMappingOpenAndMapFailures)
{
	KeptMapping kept;
	uintptr_t addr = 0;
	board_.mem().fail_open(ENOENT);
	EXPECT_EQ(get_mapped_addr(0x13309888, 32, 0, &addr, &kept.map, &kept.length), -1);
	board_.mem().fail_open(0);
	plat::register_device("/dev/mem", std::make_shared<plat::sim::PhysMemoryView>([] {
		                      return std::optional<plat::sim::PhysWindow>();
	                      }));
	EXPECT_EQ(get_mapped_addr(0x13309888, 32, 0, &addr, &kept.map, &kept.length), -1);
	EXPECT_EQ(kept.map, nullptr);
	EXPECT_THAT(board_.messages(), ElementsAre("open /dev/mem failed\n", "mmap failed\n"));
}

} // namespace
