// Memory descriptors and aligned blocks on the allocators over contiguous memory.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

#include "src/vov/video/alcodec/lib_common/aligned_alloc.h"
#include "src/vov/video/alcodec/lib_common/allocator_default.h"
#include "src/vov/video/alcodec/lib_common/mem_desc.h"
#include "src/vov/video/alcodec/lib_fpga/board_mips.h"
#include "tests/support/capture.h"
#include "tests/vov/video/alcodec/support/memory_board.h"
#include "vov_alloc.h"
#include "vov_mempool.h"

namespace {

using testing::HasSubstr;
using testing::Not;
using zercam::test::printed_by;

// Its own pool id among the test program's pools.
constexpr int kAlignedPool = 6;

std::string allocation_list()
{
	// Reads the board's list of current allocations, where an owner line shows whether a block is
	// still held.
	return alcodec_test::memory_board().root().read_file("/tmp/alloc_manager_info");
}

class MemDescTest : public testing::Test {
protected:
	// The result is dropped: the call is there so that the board exists before a test touches an
	// allocator.
	MemDescTest() { alcodec_test::memory_board(); }
};

TEST_F(MemDescTest, ADescriptorHoldsItsBlockUntilFreed)
{
	TAllocator *dma = createDmaAllocator(nullptr);
	TMemDesc desc;
	MemDesc_Init(&desc);
	MemDesc_Init(nullptr);
	ASSERT_TRUE(MemDesc_Alloc(&desc, dma, 4096));
	// MemDesc_Alloc passes no name, and the block is then listed with the owner unknown.
	EXPECT_THAT(allocation_list(), HasSubstr("info->owner = unknown\n"));
	EXPECT_EQ(desc.uSize, 4096u);
	EXPECT_EQ(desc.pAllocator, dma);
	EXPECT_EQ(VOV_Virt_to_Phys(reinterpret_cast<uintptr_t>(desc.pVirtualAddr)),
	          desc.uPhysicalAddr);
	EXPECT_EQ(dma->vtable->pfnGetVirtualAddr(dma, desc.hAllocBuf), desc.pVirtualAddr);

	EXPECT_TRUE(MemDesc_Free(&desc));
	EXPECT_THAT(allocation_list(), Not(HasSubstr("info->owner = unknown\n")));
	EXPECT_EQ(desc.pVirtualAddr, nullptr);
	EXPECT_EQ(desc.uPhysicalAddr, 0u);
	EXPECT_EQ(desc.uSize, 0u);
	EXPECT_EQ(desc.pAllocator, nullptr);
	EXPECT_EQ(desc.hAllocBuf, nullptr);
	// The first free emptied the descriptor, so a second one reports failure and does not free the
	// block twice.
	EXPECT_FALSE(MemDesc_Free(&desc));
	EXPECT_FALSE(MemDesc_Free(nullptr));
}

TEST_F(MemDescTest, AllocatorsWithoutNamesAllocatePlainly)
{
	TMemDesc desc;
	MemDesc_Init(&desc);
	ASSERT_TRUE(MemDesc_AllocNamed(&desc, AL_GetDefaultAllocator(), 100, "heap"));
	EXPECT_NE(desc.pVirtualAddr, nullptr);
	EXPECT_TRUE(MemDesc_Free(&desc));
}

TEST_F(MemDescTest, ARefusedBlockLeavesTheDescriptorEmpty)
{
	TMemDesc desc;
	MemDesc_Init(&desc);
	// The request is for 64 MiB. What the refusal prints is captured and dropped, as only the
	// untouched descriptor matters here.
	printed_by([&] {
		EXPECT_FALSE(
		        MemDesc_AllocNamed(&desc, createDmaAllocator(nullptr), 64u << 20, "huge"));
	});
	EXPECT_EQ(desc.hAllocBuf, nullptr);
	EXPECT_EQ(desc.pAllocator, nullptr);
	EXPECT_FALSE(MemDesc_Free(&desc));
}

TEST_F(MemDescTest, AlignedBlocksAlignTheirDeviceAddress)
{
	ASSERT_EQ(mempool_create(kAlignedPool, 64 * 1024, "aligned"), 0);
	TAllocator *pool = AL_Pool_GetAllocator(kAlignedPool);
	// A first granule moves the next block off the pool's page alignment.
	AL_HANDLE first = pool->vtable->pfnAlloc(pool, 1);
	ASSERT_NE(first, nullptr);
	uint32_t size = 0, offset = 0;
	AL_HANDLE block = AlignedAlloc(pool, "cmdlist", 1000, 4096, &size, &offset);
	ASSERT_NE(block, nullptr);
	// The block grows by the whole alignment, 1000 + 4096 = 5096. An offset is at most 4095, so at
	// least 1001 bytes remain after it.
	EXPECT_EQ(size, 5096u);
	AL_PADDR physical = pool->vtable->pfnGetPhysicalAddr(pool, block);
	// The block's own address must be unaligned, otherwise an offset of 0 would pass without
	// showing anything.
	EXPECT_NE(physical % 4096, 0u);
	EXPECT_EQ((physical + offset) % 4096, 0u);
	EXPECT_LT(offset, 4096u);
	// The cast holds because this pool's handles point to VOVAlloc records. Building a string
	// makes the comparison go by content and not by pointer.
	EXPECT_EQ(static_cast<VOVAlloc *>(block)->owner, std::string("cmdlist"));

	// A descriptor of the aligned block frees it through its allocator.
	TMemDesc desc = {pool->vtable->pfnGetVirtualAddr(pool, block), physical, size, pool, block};
	EXPECT_TRUE(MemDesc_Free(&desc));
	EXPECT_TRUE(pool->vtable->pfnFree(pool, first));
	// A request for the full 64 KiB can succeed only if both earlier blocks went back to the pool.
	AL_HANDLE whole = pool->vtable->pfnAlloc(pool, 64 * 1024);
	EXPECT_NE(whole, nullptr);
	EXPECT_TRUE(pool->vtable->pfnFree(pool, whole));

	// 0xFFFFFF00 + 4096 passes 32 bits and would wrap to 0xF00, just 3840 bytes. The request has
	// to fail with a null handle and print nothing.
	EXPECT_EQ(printed_by([&] {
		          EXPECT_EQ(AlignedAlloc(pool, "big", 0xFFFFFF00u, 4096, &size, &offset),
		                    nullptr);
	          }),
	          "");
}

TEST_F(MemDescTest, DmaBlocksAlignBeyondTheirPages)
{
	TAllocator *dma = createDmaAllocator(nullptr);
	uint32_t size = 0, offset = 0;
	// An alignment of 1 MiB is far coarser than a page, so the padding is 1 MiB as well and the
	// offset can be nearly that large.
	AL_HANDLE block = AlignedAlloc(dma, "ep2", 100, 1u << 20, &size, &offset);
	ASSERT_NE(block, nullptr);
	EXPECT_EQ(size, 100u + (1u << 20));
	AL_PADDR physical = dma->vtable->pfnGetPhysicalAddr(dma, block);
	EXPECT_EQ((physical + offset) % (1u << 20), 0u);
	EXPECT_LT(offset, 1u << 20);
	EXPECT_THAT(allocation_list(), HasSubstr("info->owner = ep2\n"));
	// Freeing takes the handle as it was returned; the offset only matters to whoever uses the
	// address.
	EXPECT_TRUE(dma->vtable->pfnFree(dma, block));
}

} // namespace
