// The allocator service behind the VOV_Alloc calls, one instance per test: reference counts,
// attributes, translations, the fast-start reservations and a start that fails.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>

#include "platform/sim/phys_memory.h"
#include "src/vov/core/alloc/sensor_size.h"
#include "src/vov/core/alloc/vov_allocator.h"
#include "tests/support/alloc_board.h"

namespace {

using testing::Contains;
using testing::HasSubstr;
using testing::Not;
using zercam::test::AllocBoard;
using zercam::test::kRmemBase;
using zercam::test::kRmemSize;

TEST(VovAllocator, ReferenceCountsAcrossAllocateSharedAllocateAndFree)
{
	AllocBoard board;
	vov::VovAllocator allocator;
	VOVAlloc block{};
	// On a new allocator without reservations the first block starts at the very base of the
	// region.
	ASSERT_EQ(allocator.alloc(&block, 10000, "encoder"), 0);
	EXPECT_STREQ(block.owner, "encoder");
	EXPECT_EQ(block.length, 10000);
	EXPECT_EQ(block.ref_cnt, 1);
	EXPECT_EQ(block.paddr, kRmemBase);
	uintptr_t vaddr = block.vaddr;

	VOVAlloc shared{};
	ASSERT_EQ(allocator.sp_alloc(&shared, vaddr), 0);
	EXPECT_EQ(shared.ref_cnt, 2);
	// The count belongs to the address, not to a record. The first free only lowers it to 1 and
	// leaves the address in place; the second one, through the same record, releases the block and
	// clears the record, although the other reference was taken through "shared".
	allocator.free(&block, vaddr);
	EXPECT_EQ(block.ref_cnt, 1);
	EXPECT_EQ(block.vaddr, vaddr);
	VOVAlloc info{};
	ASSERT_EQ(allocator.get_info(&info, vaddr), 0);
	EXPECT_EQ(info.ref_cnt, 1);

	allocator.free(&block, vaddr);
	EXPECT_EQ(block.ref_cnt, 0);
	EXPECT_EQ(block.vaddr, 0u);
	EXPECT_EQ(block.paddr, 0u);
	EXPECT_EQ(allocator.get_info(&info, vaddr), -1);
	// The region is whole again: the next block starts at its base.
	VOVAlloc again{};
	ASSERT_EQ(allocator.alloc(&again, 1, "again"), 0);
	EXPECT_EQ(again.vaddr, vaddr);

	// An address never handed out changes nothing.
	board.mark_log();
	// The one-byte block occupies a whole page of 4096, so this address is the first one behind it
	// and starts no block. The made-up count of 7 shows that the record is not written to, and the
	// real block must keep its count of 1.
	VOVAlloc stranger{};
	stranger.ref_cnt = 7;
	allocator.free(&stranger, vaddr + 4096);
	EXPECT_EQ(stranger.ref_cnt, 7);
	EXPECT_THAT(board.messages(), Contains("get alloc info error\n"));
	EXPECT_THAT(board.messages(), Contains("VOV_Get_info failed\n"));
	ASSERT_EQ(allocator.get_info(&info, again.vaddr), 0);
	EXPECT_EQ(info.ref_cnt, 1);
	EXPECT_EQ(allocator.sp_alloc(&stranger, vaddr + 4096), -1);
}

TEST(VovAllocator, NullArgumentsAreRefusedWithTheirTexts)
{
	AllocBoard board;
	vov::VovAllocator allocator;
	VOVAlloc block{};
	EXPECT_EQ(allocator.alloc(nullptr, 16, "x"), -1);
	allocator.free(nullptr, 0x1000);
	allocator.free(&block, 0);
	EXPECT_EQ(allocator.sp_alloc(&block, 0), -1);
	EXPECT_EQ(allocator.get_info(nullptr, 0x1000), -1);
	EXPECT_EQ(allocator.set_attr(nullptr), -1);
	EXPECT_EQ(allocator.get_attr(nullptr), -1);
	// Seven calls, seven texts: the match is on the whole list in call order, so a refused call
	// may not log anything besides its own text.
	EXPECT_THAT(board.messages(),
	            testing::ElementsAre("VOVAlloc *alloc = NULL\n",
	                                 "VOVAlloc *alloc == NULL or ptr == NULL\n",
	                                 "VOVAlloc *alloc == NULL or ptr == NULL\n",
	                                 "VOVAlloc *alloc == NULL or ptr == NULL\n",
	                                 "VOV_Get_Info VOVAlloc *alloc == NULL or ptr == NULL\n",
	                                 "VOVAlloc *alloc == NULL\n", "VOVAlloc *alloc == NULL\n"));
}

TEST(VovAllocator, AttributesFollowTheBlockAndAFreedRecordFindsNone)
{
	AllocBoard board;
	vov::VovAllocator allocator;
	VOVAlloc block{};
	ASSERT_EQ(allocator.alloc(&block, 4096, "osd"), 0);
	// The attribute reaches the allocator only through set_attr. The record's field is then
	// cleared, so the 5 that comes back can only be the stored one; get_attr both returns it and
	// writes it into the record.
	block.mem_attr = 5;
	EXPECT_EQ(allocator.set_attr(&block), 0);
	block.mem_attr = 0;
	EXPECT_EQ(allocator.get_attr(&block), 5);
	EXPECT_EQ(block.mem_attr, 5);
	allocator.free(&block, block.vaddr);
	// The freed record's address is 0, which no block has.
	EXPECT_EQ(allocator.set_attr(&block), -1);
	EXPECT_EQ(allocator.get_attr(&block), -1);
	// A lookup that fails also overwrites the field, so a caller can't mistake an old attribute
	// for a current one.
	EXPECT_EQ(block.mem_attr, -1);
}

TEST(VovAllocator, TranslationsAreInverseInsideTheRegionOnly)
{
	AllocBoard board;
	vov::VovAllocator allocator;
	VOVAlloc block{};
	ASSERT_EQ(allocator.alloc(&block, 8192, "isp"), 0);
	uintptr_t base = allocator.phys_to_virt(kRmemBase);
	ASSERT_NE(base, 0u);
	// Both ends are inclusive: the offset kRmemSize, one past the last byte, still translates,
	// which allows the end of a range to be converted. One step further on either side gives 0,
	// the value for an address outside the region.
	for (uint32_t offset : {0u, 1u, 8191u, kRmemSize / 2, kRmemSize}) {
		EXPECT_EQ(allocator.virt_to_phys(base + offset), kRmemBase + offset) << offset;
		EXPECT_EQ(allocator.phys_to_virt(kRmemBase + offset), base + offset) << offset;
	}
	EXPECT_EQ(allocator.virt_to_phys(base - 1), 0u);
	EXPECT_EQ(allocator.virt_to_phys(base + kRmemSize + 1), 0u);
	EXPECT_EQ(allocator.phys_to_virt(kRmemBase - 1), 0u);
	EXPECT_EQ(allocator.phys_to_virt(kRmemBase + kRmemSize + 1), 0u);

	// A pattern written at the block's virtual address is physical memory at its physical one.
	unsigned char pattern[256];
	// Because 7 is odd, the 256 values all differ (0 gives 3, 36 gives 255, 37 wraps to 6), so a
	// shifted or repeated piece can't go unnoticed. Written at 4000, the pattern ends at 4256 and
	// so crosses the page boundary at 4096.
	for (size_t i = 0; i < sizeof pattern; i++)
		pattern[i] = static_cast<unsigned char>(i * 7 + 3);
	std::memcpy(reinterpret_cast<void *>(block.vaddr + 4000), pattern, sizeof pattern);
	unsigned char read_back[sizeof pattern] = {};
	ASSERT_TRUE(plat::sim::phys_read(block.paddr + 4000, read_back, sizeof read_back));
	EXPECT_EQ(std::memcmp(read_back, pattern, sizeof pattern), 0);

	// The device must see exactly one flush with the caller's virtual address, size and direction;
	// the allocation before it causes none.
	EXPECT_EQ(allocator.flush_cache(block.vaddr, 8192, 2), 0);
	auto flushes = board.rmem().flushes();
	ASSERT_EQ(flushes.size(), 1u);
	EXPECT_EQ(flushes[0].vaddr, block.vaddr);
	EXPECT_EQ(flushes[0].size, 8192);
	EXPECT_EQ(flushes[0].dir, 2);
}

TEST(VovAllocator, EveryChangeRewritesTheDumpFiles)
{
	AllocBoard board;
	vov::VovAllocator allocator;
	VOVAlloc block{};
	// No dump is asked for here: the allocation itself writes both files. The list shows the 100
	// bytes requested, while the manager's total shows the whole page of 4096 they take. A free
	// removes the entry, unlike the list file of a pool, which keeps it.
	ASSERT_EQ(allocator.alloc(&block, 100, "framesource"), 0);
	std::string list = board.root().read_file("/tmp/alloc_manager_info");
	EXPECT_THAT(list, HasSubstr("info->owner = framesource\n"));
	EXPECT_THAT(list, HasSubstr("info->length = 100\n"));
	EXPECT_THAT(board.root().read_file("/tmp/continuous_mem_info"),
	            HasSubstr("Mem Used  Size: 4096\n"));
	allocator.free(&block, block.vaddr);
	EXPECT_THAT(board.root().read_file("/tmp/alloc_manager_info"),
	            Not(HasSubstr("framesource")));
}

// A board announcing the fast start of a 1920x1080 stream in two buffers.
class FastStartTest : public testing::Test {
protected:
	FastStartTest()
	        : board_(std::string(zercam::test::kRmemCmdline) +
	                 " init_vw=1920 init_vh=1080 nrvbs=2")
	{
		board_.root().write_file("/proc/ncubuf_len", "len=100000\n");
		vov::set_sensor_wh(1920, 1080);
	}
	// The sensor size is not part of the board or of an allocator and would outlive the test, so
	// it is set back to zero for whatever runs next in the process.
	~FastStartTest() override { vov::set_sensor_wh(0, 0); }

	// As a member it outlives the allocators, which are locals of the test bodies.
	AllocBoard board_;
};

TEST_F(FastStartTest, TheFrameBlockIsReservedForPoolZero)
{
	vov::VovAllocator allocator;
	ASSERT_EQ(allocator.init(), 0);
	EXPECT_THAT(board_.messages(),
	            Contains("FASTSTART_EN width:1920 height:1080 nrvbs:2 ncubuf_len:100000\n"));
	VOVAlloc frames{};
	// The size is exactly two frames: 1920 * 1088 * 3 / 2 = 3133440, times 2 is 6266880, with the
	// height of 1080 raised to 1088, a multiple of 16. The leading R in the owner shows that the
	// reserved block was handed out and not new memory.
	ASSERT_EQ(allocator.alloc(&frames, 6266880, "VBMPool0"), 0);
	EXPECT_STREQ(frames.owner, "RVBMPool0");
	EXPECT_EQ(frames.length, 6266880);
	EXPECT_THAT(board_.messages(), Contains("VBMPool0 alloc use g_VBMPool0_alloc\n"));
	VOVAlloc ncu{};
	ASSERT_EQ(allocator.alloc(&ncu, 100000, "ncubuf"), 0);
	EXPECT_STREQ(ncu.owner, "Rncubuf");
	EXPECT_EQ(ncu.length, 100000 + 0);
	EXPECT_EQ(ncu.vaddr, allocator.phys_to_virt(kRmemBase));
	// The ncubuf reservation lies at the base of the region. Its 100000 bytes take 25 pages of
	// 4096, which is 102400, and the frame block follows directly.
	EXPECT_EQ(frames.paddr, kRmemBase + 102400);

	// Its release only logs: the block stays reserved for the next pool 0.
	allocator.free(&frames, frames.vaddr);
	EXPECT_THAT(board_.messages(), Contains("RVBMPool0 free g_VBMPool0_alloc\n"));
	VOVAlloc info{};
	ASSERT_EQ(allocator.get_info(&info, frames.vaddr), 0);
	EXPECT_EQ(info.ref_cnt, 1);

	// A request the block cannot hold gets memory of its own.
	VOVAlloc larger{};
	// One byte more than the block holds. The block was released just before, so its size is the
	// only reason for not using it.
	ASSERT_EQ(allocator.alloc(&larger, 6266881, "VBMPool0"), 0);
	EXPECT_STREQ(larger.owner, "VBMPool0");
	EXPECT_NE(larger.vaddr, frames.vaddr);
}

// A pool 0 may outlive its destruction while its frames are held, so the frame block has one holder
// at a time; the ISP's buffer is handed over before the old one is freed and stays shared.
TEST_F(FastStartTest, TheFrameBlockHasOneHolderAtATime)
{
	vov::VovAllocator allocator;
	ASSERT_EQ(allocator.init(), 0);
	VOVAlloc held{};
	ASSERT_EQ(allocator.alloc(&held, 6266880, "VBMPool0"), 0);
	ASSERT_STREQ(held.owner, "RVBMPool0");

	board_.mark_log();
	VOVAlloc next{};
	ASSERT_EQ(allocator.alloc(&next, 6266880, "VBMPool0"), 0);
	EXPECT_STREQ(next.owner, "VBMPool0");
	// The two ranges may lie in either order but must not overlap, or two pools would write into
	// the same frames.
	EXPECT_TRUE(next.vaddr + uintptr_t(next.length) <= held.vaddr ||
	            held.vaddr + uintptr_t(held.length) <= next.vaddr);
	EXPECT_THAT(
	        board_.messages(),
	        Contains("VBMPool0 alloc: the reserved block is still held, allocating anew\n"));
	// Its own memory goes back at its free; the block stays with its holder.
	allocator.free(&next, next.vaddr);
	VOVAlloc third{};
	// The free of the block with its own memory must not count as the release of the reserved one.
	// So even a request that would easily fit is still given new memory here.
	ASSERT_EQ(allocator.alloc(&third, 4096, "VBMPool0"), 0);
	EXPECT_STREQ(third.owner, "VBMPool0");
	allocator.free(&third, third.vaddr);

	allocator.free(&held, held.vaddr);
	VOVAlloc again{};
	ASSERT_EQ(allocator.alloc(&again, 4096, "VBMPool0"), 0);
	EXPECT_STREQ(again.owner, "RVBMPool0");
	// The address is read from the record after its free: releasing the reserved block leaves the
	// record as it is, where an ordinary last free would set the address to 0.
	EXPECT_EQ(again.vaddr, held.vaddr);

	VOVAlloc ncu[2]{};
	// Unlike the frame block, this one is handed out twice without a free in between, and both
	// records name the same address.
	for (VOVAlloc &record : ncu) {
		ASSERT_EQ(allocator.alloc(&record, 4096, "ncubuf"), 0);
		EXPECT_STREQ(record.owner, "Rncubuf");
	}
	EXPECT_EQ(ncu[0].vaddr, ncu[1].vaddr);
}

// The reserved blocks answer their owners' real requests only: a size asking for nothing is refused
// and the caller's record stays as it was.
TEST_F(FastStartTest, AReservedOwnerAskingForNothingIsRefused)
{
	vov::VovAllocator allocator;
	ASSERT_EQ(allocator.init(), 0);
	struct Case {
		const char *owner;
		int size;
	} cases[] = {{"VBMPool0", 0}, {"VBMPool0", -1}, {"ncubuf", 0}, {"ncubuf", INT32_MIN}};
	for (const Case &c : cases) {
		SCOPED_TRACE(testing::Message() << c.owner << " " << c.size);
		VOVAlloc record{};
		// The odd length is a marker: if a refused request filled in the record, it would be
		// overwritten.
		record.length = 77;
		EXPECT_EQ(allocator.alloc(&record, c.size, c.owner), -1);
		EXPECT_EQ(record.vaddr, 0u);
		EXPECT_EQ(record.length, 77);
	}
	// The refusals must not have marked the frame block as held, so the first real request still
	// receives it.
	VOVAlloc frames{};
	ASSERT_EQ(allocator.alloc(&frames, 6266880, "VBMPool0"), 0);
	EXPECT_STREQ(frames.owner, "RVBMPool0");
}

TEST_F(FastStartTest, TheSensorRaisesTheAnnouncedSize)
{
	// The command line is read when the allocator starts, so replacing it here, before init, is in
	// time.
	board_.root().write_file("/proc/cmdline", std::string(zercam::test::kRmemCmdline) +
	                                                  " init_vw=640 init_vh=360 nrvbs=1");
	vov::VovAllocator allocator;
	ASSERT_EQ(allocator.init(), 0);
	VOVAlloc frames{};
	// One byte is asked for, but the length reported is that of the whole reserved block. It
	// equals one frame of 1920 by 1088, 3133440 bytes, so the larger sensor size has replaced the
	// announced 640 by 360.
	ASSERT_EQ(allocator.alloc(&frames, 1, "VBMPool0"), 0);
	EXPECT_EQ(frames.length, 3133440);
}

TEST_F(FastStartTest, NoReservationWithoutItsParameters)
{
	// clang-format off
	struct Case {
		const char *extra_cmdline;
		const char *ncubuf_len; // null: no file
		const char *message;
		// "RVBMPool0" means that the frame block was reserved, "VBMPool0" that the request got
		// ordinary memory. With nrvbs=1000 the block would need 3133440 * 1000 bytes, above the
		// 2147483647 an int can hold. In the last case only the ncubuf reservation fails, and the
		// frame block is still reserved.
		const char *pool0_owner;
	} cases[] = {
	        {" init_vw=1920 init_vh=1080", "len=4096", "not match nrvbs parameter in cmdline\n", "VBMPool0"},
	        {" init_vh=1080 nrvbs=2", "len=4096", "not match init_vw parameter in cmdline\n", "VBMPool0"},
	        {" init_vw=1920 nrvbs=2", "len=4096", "not match init_vh parameter in cmdline\n", "VBMPool0"},
	        {" init_vw=1920 init_vh=1080 nrvbs=2", nullptr, "open ncubuf_len failed\n", "VBMPool0"},
	        {" init_vw=1920 init_vh=1080 nrvbs=2", "size=4096", "not match len parameter\n", "VBMPool0"},
	        {" init_vw=1920 init_vh=1080 nrvbs=0", "len=4096", "FASTSTART_EN width:1920 height:1080 nrvbs:0 ncubuf_len:4096 disabled\n", "VBMPool0"},
	        // Out of range: the product leaves 32 bits, the reservation is refused and logged.
	        {" init_vw=1920 init_vh=1080 nrvbs=1000", "len=4096", "alloc init failed\n", "VBMPool0"},
	        // Sides whose frame size leaves 64 bits before the buffer count is applied.
	        {" init_vw=1966666666 init_vh=1666666666 nrvbs=1", "len=4096", "alloc init failed\n", "VBMPool0"},
	        {" init_vw=1920 init_vh=1080 nrvbs=2", "len=2147483647", "alloc ncubuf failed\n", "RVBMPool0"},
	};
	// clang-format on
	for (const auto &c : cases) {
		AllocBoard board(std::string(zercam::test::kRmemCmdline) + c.extra_cmdline);
		if (c.ncubuf_len)
			board.root().write_file("/proc/ncubuf_len", c.ncubuf_len);
		vov::VovAllocator allocator;
		// The reservations are optional: whatever is missing or out of range is logged, and the
		// start itself still succeeds.
		EXPECT_EQ(allocator.init(), 0) << c.extra_cmdline;
		EXPECT_THAT(board.messages(), Contains(c.message)) << c.extra_cmdline;
		VOVAlloc frames{};
		ASSERT_EQ(allocator.alloc(&frames, 4096, "VBMPool0"), 0);
		EXPECT_STREQ(frames.owner, c.pool0_owner) << c.extra_cmdline;
	}
}

TEST(VovAllocator, AFailingStartFailsEachCallOnceAndHoldsNothing)
{
	// The fast-start parameters are present but the ones that describe the memory region are not,
	// so the start fails before it looks at the former.
	AllocBoard board("console=ttyS1 init_vw=1920 init_vh=1080 nrvbs=2");
	board.root().write_file("/proc/ncubuf_len", "len=4096");
	// Both counts are taken before the allocator exists, so the later comparison finds a
	// descriptor or mapping that any of the failed starts left open.
	size_t descriptors = zercam::test::open_descriptors();
	size_t mappings = zercam::test::phys_memory_mappings();
	vov::VovAllocator allocator;
	VOVAlloc block{};
	// A failed start is not remembered: each call tries again from the beginning and logs its own
	// failure, once per text.
	for (int call = 0; call < 3; call++) {
		board.mark_log();
		EXPECT_EQ(allocator.alloc(&block, 4096, "VBMPool0"), -1);
		auto messages = board.messages();
		EXPECT_EQ(std::count(messages.begin(), messages.end(), "alloc init failed\n"), 1);
		EXPECT_EQ(std::count(messages.begin(), messages.end(), "vov init failed\n"), 1);
		EXPECT_THAT(messages, Not(Contains(HasSubstr("FASTSTART_EN"))));
	}
	EXPECT_EQ(allocator.init(), -1);
	EXPECT_EQ(allocator.virt_to_phys(0x1000), 0u);
	EXPECT_EQ(allocator.flush_cache(0x1000, 16, 1), -1);

	// A mapping the driver refuses fails the same way and keeps nothing either.
	board.root().write_file("/proc/cmdline", zercam::test::kRmemCmdline);
	// The region is now described correctly and only the next mmap fails, after the device has
	// been opened, so this path has a descriptor to give back.
	board.rmem().faults().fail_nth(plat::sim::DeviceFaults::Call::mmap, 1, ENOMEM);
	EXPECT_EQ(allocator.alloc(&block, 4096, "x"), -1);
	EXPECT_EQ(zercam::test::open_descriptors(), descriptors);
	EXPECT_EQ(zercam::test::phys_memory_mappings(), mappings);

	// Once the region exists the next call starts the allocator.
	ASSERT_EQ(allocator.alloc(&block, 4096, "x"), 0);
	EXPECT_EQ(block.paddr, kRmemBase);
}

} // namespace
