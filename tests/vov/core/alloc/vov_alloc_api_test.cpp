// The public VOV_Alloc and pool calls on the process's allocator, started once over a board that
// lives as long as the test program; each test uses pool ids of its own.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <fstream>
#include <random>
#include <thread>
#include <vector>

#include "src/vov/core/alloc/mempool.h"
#include "tests/support/alloc_board.h"
#include "tests/support/capture.h"
#include "vov_alloc.h"
#include "vov_mempool.h"

namespace {

using testing::Contains;
using testing::HasSubstr;
using testing::Not;
using zercam::test::AllocBoard;
using zercam::test::written_to_stderr_by;

// A local static is built at the first call, which comes from the first fixture constructed, so
// nothing of the board is set up before main runs. The allocator keeps its blocks from test to
// test and they live in this board's memory, so a board per test would not do here.
AllocBoard &board()
{
	static AllocBoard instance;
	return instance;
}

class AllocApiTest : public testing::Test {
protected:
	// Moving the log mark before each test keeps a text that an earlier test caused on the shared
	// board from satisfying this test's checks.
	AllocApiTest() { board().mark_log(); }

	static std::string read(const std::string &fixed)
	{
		return board().root().read_file(fixed);
	}
	// The pool must exist: the state is dereferenced without a null check. The result is a
	// reference to the manager's own list, so it shows later frees and merges without being
	// fetched again.
	static const vov::FirstFitBlocks &pool_blocks(int id)
	{
		return vov::mempool_table().state(id)->manager.blocks();
	}
};

// "Mem Used  Size: N" of the continuous manager's dump file.
int64_t dumped_used()
{
	// The dump is written first, so the file read below holds the current figures. The prefix is
	// 16 characters long, two spaces included, which is where the number starts; -1 means that no
	// such line was found.
	VOV_Alloc_Dump_To_File();
	std::ifstream in(board().root().host_path("/tmp/continuous_mem_info"));
	for (std::string line; std::getline(in, line);)
		if (line.rfind("Mem Used  Size: ", 0) == 0)
			return std::stoll(line.substr(16));
	return -1;
}

TEST_F(AllocApiTest, TheFirstCallStartsTheAllocator)
{
	// VOV_Alloc is called with no VOV_init before it in this test; the explicit start that follows
	// finds the allocator running and still returns 0.
	VOVAlloc block{};
	ASSERT_EQ(VOV_Alloc(&block, 4096, "first"), 0);
	EXPECT_EQ(VOV_init(), 0);
	EXPECT_EQ(VOV_Virt_to_Phys(block.vaddr), block.paddr);
	EXPECT_EQ(VOV_Phys_to_Virt(block.paddr), block.vaddr);
	EXPECT_EQ(VOV_FlushCache(block.vaddr, 4096, 1), 0);
	VOV_Free(&block, block.vaddr);
	EXPECT_EQ(block.vaddr, 0u);
}

TEST_F(AllocApiTest, PoolBlocksAreWholeGranules)
{
	ASSERT_EQ(mempool_create(1, 65536, "granules"), 0);
	MemPool *pool = VOV_PoolGet(1);
	ASSERT_NE(pool, nullptr);
	EXPECT_EQ(pool->pool_id, 1);
	EXPECT_EQ(pool->size, 65536);
	EXPECT_EQ(pool->alloc->vaddr, pool->vaddr);
	EXPECT_EQ(VOV_Virt_to_Phys(pool->vaddr), pool->paddr);
	EXPECT_EQ(mempool_get(1), pool);
	EXPECT_EQ(mempool_lookup(1), pool);

	VOVAlloc one{}, next{}, after{};
	// Blocks are rounded up to 256 bytes. The first byte takes 256, so the second block starts at
	// 256; its 257 bytes take 512, so the third starts at 256 + 512 = 768. The record's length
	// keeps the size asked for, 257, not the rounded one.
	ASSERT_EQ(VOV_PoolAlloc(1, &one, 1, "one"), 0);
	ASSERT_EQ(VOV_PoolAlloc(1, &next, 257, "next"), 0);
	ASSERT_EQ(VOV_PoolAlloc(1, &after, 1, "after"), 0);
	EXPECT_EQ(one.vaddr, pool->vaddr);
	EXPECT_EQ(next.vaddr, pool->vaddr + 256);
	EXPECT_EQ(after.vaddr, pool->vaddr + 768);
	EXPECT_EQ(next.paddr, pool->paddr + 256);
	EXPECT_EQ(next.length, 257);
	EXPECT_EQ(next.ref_cnt, 1);
	EXPECT_STREQ(next.owner, "next");

	VOV_PoolFree(1, &next, next.vaddr);
	EXPECT_EQ(next.vaddr, 0u);
	EXPECT_EQ(next.paddr, 0u);
	EXPECT_EQ(next.ref_cnt, 0);
	// A free clears the record it is given, so the first free goes through a copy. The original
	// then still names the old address and can ask for a second free of the same block, which is
	// refused with a log text.
	VOVAlloc again = one;
	VOV_PoolFree(1, &again, one.vaddr);
	board().mark_log();
	VOV_PoolFree(1, &one, one.vaddr);
	EXPECT_THAT(board().messages(), Contains("Can't free memery\n"));
	VOV_PoolFree(1, &after, after.vaddr);
	ASSERT_EQ(pool_blocks(1).blocks().size(), 1u);
	EXPECT_EQ(pool_blocks(1).blocks().front().size, 65536);
}

// A free the pool's manager refuses leaves the caller's record as it was: the block it names may
// still be in use, and a second free must not drive its count below zero.
TEST_F(AllocApiTest, AFreeThePoolRefusesLeavesTheRecordAsItWas)
{
	// Pools live as long as the process: a repeated run finds its pool whole again.
	if (!vov::mempool_table().state(6)) {
		ASSERT_EQ(mempool_create(6, 65536, "refusals"), 0);
	}
	VOVAlloc kept{}, freed{};
	ASSERT_EQ(VOV_PoolAlloc(6, &kept, 256, "kept"), 0);
	ASSERT_EQ(VOV_PoolAlloc(6, &freed, 256, "freed"), 0);
	// The copy is taken before the free, which clears the other record; it stands for a caller
	// still holding the old address and a count of 1.
	VOVAlloc stale = freed;
	VOV_PoolFree(6, &freed, freed.vaddr);
	struct Case {
		const char *what;
		VOVAlloc record;
		uintptr_t vaddr;
	} cases[] = {
	        {"an address inside a block", kept, kept.vaddr + 16},
	        {"a block freed already", stale, stale.vaddr},
	        {"an address outside the pool", kept, VOV_PoolGet(6)->vaddr + 65536},
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.what);
		board().mark_log();
		// Each case works on a fresh copy, so comparing all its bytes with the case's own record
		// shows any field that a refused free had changed.
		VOVAlloc record = c.record;
		VOV_PoolFree(6, &record, c.vaddr);
		EXPECT_EQ(std::memcmp(&record, &c.record, sizeof record), 0);
		EXPECT_THAT(board().messages(), Contains("Can't free memery\n"));
	}
	// The record still frees its block once.
	VOV_PoolFree(6, &kept, kept.vaddr);
	EXPECT_EQ(kept.ref_cnt, 0);
	EXPECT_EQ(kept.vaddr, 0u);
	ASSERT_EQ(pool_blocks(6).blocks().size(), 1u);
	EXPECT_FALSE(pool_blocks(6).blocks().front().used);
}

TEST_F(AllocApiTest, FreesInAnyOrderMergeTheFullPoolBack)
{
	ASSERT_EQ(mempool_create(2, 3 * 1024, "merge"), 0);
	VOVAlloc blocks[3] = {};
	// Three blocks of 1024 fill the 3072 bytes exactly, so even a request for one byte has to fail
	// afterwards.
	for (auto &block : blocks)
		ASSERT_EQ(VOV_PoolAlloc(2, &block, 1024, "part"), 0);
	VOVAlloc full{};
	EXPECT_EQ(VOV_PoolAlloc(2, &full, 1, "full"), -1);
	// The middle block goes first, while both neighbours are in use. Freeing block 0 then has to
	// merge with the free space after it, and freeing block 2 with the free space before it, until
	// one block of 3072 is left.
	for (int i : {1, 0, 2})
		VOV_PoolFree(2, &blocks[i], blocks[i].vaddr);
	const auto &list = pool_blocks(2).blocks();
	ASSERT_EQ(list.size(), 1u);
	EXPECT_FALSE(list.front().used);
	EXPECT_EQ(list.front().size, 3 * 1024);
}

TEST_F(AllocApiTest, RefusedPoolsLeaveTheirIdAndTheAllocatorAsTheyWere)
{
	int64_t used = dumped_used();
	std::string printed = written_to_stderr_by([&] {
		// 255 bytes are less than one granule of 256, so the pool cannot be set up. Its memory
		// must go back to the allocator and the id must stay free: the used size is unchanged, the
		// owner is not listed, and a later creation with id 3 succeeds.
		EXPECT_EQ(mempool_create(3, 255, "tiny"), -1);
		EXPECT_EQ(VOV_PoolGet(3), nullptr);
	});
	EXPECT_THAT(printed, HasSubstr("should request poolId, poolId: 3\n"));
	EXPECT_THAT(board().messages(),
	            Contains("Mem Manager mode init error, continuous size is too small\n"));
	EXPECT_EQ(dumped_used(), used);
	EXPECT_THAT(read("/tmp/alloc_manager_info"), Not(HasSubstr("tiny")));

	ASSERT_EQ(mempool_create(3, 4096, "tiny"), 0);
	EXPECT_EQ(written_to_stderr_by([&] { EXPECT_EQ(mempool_create(3, 4096, "again"), -1); }),
	          "already request\n");

	VOVAlloc block{};
	// Free and dump return nothing, so for these ids it is enough that they come back; the other
	// calls must answer -1 or null.
	for (int id : {-1, 32}) {
		written_to_stderr_by([&] {
			EXPECT_EQ(mempool_create(id, 4096, "out"), -1);
			EXPECT_EQ(VOV_PoolGet(id), nullptr);
			EXPECT_EQ(VOV_PoolAlloc(id, &block, 16, "out"), -1);
			VOV_PoolFree(id, &block, 0x1000);
			VOV_PoolAlloc_Dump(id);
		});
	}
	EXPECT_THAT(board().messages(), Contains("get Za mempool error\n"));
	EXPECT_THAT(board().messages(), Contains("get za mempool error: 32\n"));
}

TEST_F(AllocApiTest, PoolDumpsAndTheMarkerFile)
{
	ASSERT_EQ(mempool_create(4, 8192, "dumped"), 0);
	// The empty file is created before the allocation, and the list of blocks is later read back
	// from this same path.
	board().root().write_file("/tmp/mempool_manager_pool4", "");
	VOVAlloc block{};
	ASSERT_EQ(VOV_PoolAlloc(4, &block, 300, "osd-region"), 0);
	std::string blocks = read("/tmp/mempool-dumped");
	EXPECT_THAT(blocks, HasSubstr("\n================ continuous dump info ============\n"));
	EXPECT_THAT(blocks, HasSubstr("\nname = [dumped] "));
	EXPECT_THAT(blocks, HasSubstr("size = 512 used = 1"));
	EXPECT_THAT(blocks, HasSubstr("\nname = [osd-region] "));
	EXPECT_THAT(blocks, HasSubstr("Mem Total Size: 8192\nMem Used  Size: 512\n"));
	std::string list = read("/tmp/mempool_manager_pool4");
	EXPECT_THAT(list, HasSubstr("info->owner = osd-region\ninfo->vaddr = "));
	// The list keeps every block handed out, also after its release.
	VOV_PoolFree(4, &block, block.vaddr);
	EXPECT_THAT(read("/tmp/mempool_manager_pool4"), HasSubstr("info->owner = osd-region\n"));
	EXPECT_THAT(read("/tmp/mempool-dumped"), HasSubstr("Mem Used  Size: 0\n"));
}

TEST_F(AllocApiTest, EightThreadsAllocateAndFreeThroughTheCalls)
{
	ASSERT_EQ(mempool_create(5, 1 << 20, "shared"), 0);
	// Read after the pool was created, so the pool's own memory counts in both readings and only
	// blocks left behind by the workers could make them differ.
	int64_t used = dumped_used();
	std::atomic<int> failures{0};
	// Indexes 1 to 8 give four pool workers and four plain ones. Each holds one block of at most
	// 20000 bytes, 20224 after rounding, so the pool of 1 MiB cannot run out and every failure
	// counts. The index is also the fill byte, so a block shared by two threads shows up as a
	// foreign value.
	auto worker = [&failures](int index) {
		std::mt19937 rng(static_cast<unsigned>(index));
		bool pooled = index % 2;
		for (int round = 0; round < 60; round++) {
			VOVAlloc block{};
			int size = 1 + static_cast<int>(rng() % 20000);
			int ret = pooled ? VOV_PoolAlloc(5, &block, size, "worker")
			                 : VOV_Alloc(&block, size, "worker");
			if (ret != 0) {
				failures++;
				continue;
			}
			// The block is this thread's alone until it is freed.
			std::memset(reinterpret_cast<void *>(block.vaddr), index,
			            static_cast<size_t>(size));
			if (!pooled) {
				// The second reference raises the count to 2 and its free lowers it to 1, so the
				// block must survive for the checks below and for the last free.
				VOVAlloc shared{};
				if (VOV_Sp_Alloc(&shared, block.vaddr) != 0 || shared.ref_cnt != 2)
					failures++;
				VOV_Free(&shared, block.vaddr);
			}
			if (VOV_Virt_to_Phys(block.vaddr) != block.paddr)
				failures++;
			auto *bytes = reinterpret_cast<const unsigned char *>(block.vaddr);
			for (int i = 0; i < size; i++)
				if (bytes[i] != index) {
					failures++;
					break;
				}
			if (pooled)
				VOV_PoolFree(5, &block, block.vaddr);
			else
				VOV_Free(&block, block.vaddr);
		}
	};
	std::vector<std::thread> threads;
	for (int i = 0; i < 8; i++)
		threads.emplace_back(worker, i + 1);
	for (auto &thread : threads)
		thread.join();
	EXPECT_EQ(failures.load(), 0);
	EXPECT_EQ(dumped_used(), used);
	ASSERT_EQ(pool_blocks(5).blocks().size(), 1u);
	EXPECT_FALSE(pool_blocks(5).blocks().front().used);
}

} // namespace
