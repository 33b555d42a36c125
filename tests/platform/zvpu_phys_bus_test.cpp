// The simulated encoder's bus: the same bytes as every other view of the physical memory, kept
// mapped, contiguous across the pieces it maps, and nothing outside its window.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "platform/sim/phys_memory.h"
#include "platform/sim/zvpu/phys_bus.h"
#include "tests/support/temp_root.h"

namespace {

using plat::sim::PhysBus;
using plat::sim::ZvpuBusWindow;

TEST(ZvpuPhysBus, SharesTheMemoryAndKeepsItMapped)
{
	zercam::test::TempRoot root;
	// The window runs across the bus's 16 MiB piece boundary at 0x3000000.
	root.write_file("/proc/cmdline", "mem=64M rmem=16M@0x2f00000");
	PhysBus bus(ZvpuBusWindow::from_root());
	EXPECT_EQ(bus.window().base, 0x2f00000u);
	EXPECT_EQ(bus.window().size, 16u << 20);

	uint8_t *word = bus.at(0x2f01000, 4);
	ASSERT_NE(word, nullptr);
	uint32_t value = 0xfeedf00d;
	std::memcpy(word, &value, 4);
	EXPECT_EQ(plat::sim::phys_read32(0x2f01000), 0xfeedf00du);
	plat::sim::phys_write32(0x2f01004, 0x11223344);
	// Asking for 8 bytes instead of 4 must still give the same pointer, so a mapping is neither
	// moved nor made twice.
	EXPECT_EQ(bus.at(0x2f01000, 8), word) << "a second job finds the same mapping";
	std::memcpy(&value, word + 4, 4);
	EXPECT_EQ(value, 0x11223344u);

	std::vector<uint8_t> written(64);
	// The values 1 to 64 are distinct and nonzero, so swapped halves or untouched memory would
	// show.
	for (size_t i = 0; i < written.size(); i++)
		written[i] = uint8_t(i + 1);
	// 32 bytes lie on each side of the boundary, and one pointer serves them all, so neighbouring
	// pieces must also be neighbours in the process.
	uint8_t *across = bus.at(0x3000000 - 32, 64);
	ASSERT_NE(across, nullptr);
	std::memcpy(across, written.data(), written.size());
	std::vector<uint8_t> read(64);
	ASSERT_TRUE(plat::sim::phys_read(0x3000000 - 32, read.data(), read.size()));
	EXPECT_EQ(read, written);
}

TEST(ZvpuPhysBus, RefusesRangesLeavingTheWindow)
{
	zercam::test::TempRoot root;
	root.write_file("/proc/cmdline", "rmem=16M@0x2f00000");
	PhysBus bus(ZvpuBusWindow::from_root());
	struct Row {
		uint64_t address, count;
		bool inside;
	};
	// The window is 0x2f00000 up to, but not including, 0x3f00000. The second row ends exactly
	// there and is accepted, while the fourth passes it by 256 bytes. The last count, 4 GiB, would
	// become 0 if cut to 32 bits.
	for (const Row &row : std::vector<Row>{
	             {0x2f00000, 512, true},
	             {0x3f00000 - 512, 512, true},
	             {0x2effe00, 512, false},
	             {0x3f00000 - 256, 512, false},
	             {0x3f00000, 1, false},
	             {0x2f00000, 0x100000000ull, false},
	     })
		EXPECT_EQ(bus.at(row.address, row.count) != nullptr, row.inside)
		        << std::hex << row.address << " " << row.count;
}

TEST(ZvpuPhysBus, WithoutReservedMemoryTheWholeSpaceIsTheBus)
{
	zercam::test::TempRoot root;
	root.write_file("/proc/cmdline", "console=ttyS1");
	PhysBus bus(ZvpuBusWindow::from_root());
	// These four bytes end at 0x100000000, which 32 bits cannot hold, so the range check has to be
	// done in 64.
	uint8_t *last = bus.at(0xfffffffc, 4);
	ASSERT_NE(last, nullptr);
	last[0] = 0x5a;
	EXPECT_EQ(plat::sim::phys_read32(0xfffffffc) & 0xff, 0x5au);
	// Starts inside the space but runs two bytes past its end.
	EXPECT_EQ(bus.at(0xfffffffe, 4), nullptr);
}

} // namespace
