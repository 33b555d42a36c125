// The DMA and pool allocators over the process's contiguous memory, and the cache calls that reach
// the memory device.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sys/mman.h>

#include <cstring>
#include <fcntl.h>
#include <latch>
#include <limits>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "src/vov/video/alcodec/lib_common/allocator_default.h"
#include "src/vov/video/alcodec/lib_common/allocator_wrapper.h"
#include "src/vov/video/alcodec/lib_fpga/board_mips.h"
#include "src/vov/video/alcodec/lib_rtos/lib_rtos.h"
#include "tests/support/capture.h"
#include "tests/vov/video/alcodec/support/counting_allocator.h"
#include "tests/vov/video/alcodec/support/memory_board.h"
#include "vov_alloc.h"
#include "vov_mempool.h"

namespace {

using alcodec_test::MemoryBoard;
using testing::HasSubstr;
using testing::Not;
using zercam::test::printed_by;
using zercam::test::written_to_stderr_by;

// Calls the DMA and pool allocators through their function tables on one memory board shared by
// the process, and compares block addresses, the list of live allocations, printed lines and
// recorded cache flushes. The fixture asks for the board before a test body runs, and its helpers
// return the single DMA allocator or a pool's allocator, making the pool on first use. Because
// board and pools outlast a test, each test frees its blocks, and counts or listings are compared
// with a state taken beforehand.
MemoryBoard &board()
{
	return alcodec_test::memory_board();
}

// Each test makes pools of its own ids: pools live as long as the process.
enum PoolId {
	kLookupPool = 1,
	kBlocksPool = 2,
	kRefusingPool = 3,
	kReleasedPool = 4,
	// The race test makes eight pools from here, ids 10 to 17. Id 7 must stay unused, since
	// another test relies on it having no pool.
	kFirstRacePool = 10,
};

// Follows the line that names the size when a block is refused, and stands alone when an empty
// handle is refused.
constexpr const char *kShortage = "malloc the VOV_Alloc varible buf failed\n";

class ContiguousAllocatorTest : public testing::Test {
protected:
	ContiguousAllocatorTest() { board(); }

	static std::string allocation_list()
	{
		// The text lists the blocks alive at this moment, so a block left behind by one test would
		// show up in the next.
		return board().root().read_file("/tmp/alloc_manager_info");
	}
	static TAllocator *dma() { return createDmaAllocator("/dev/zvpu"); }
	// The set outlives the fixture object, so an id used by several tests is created once per
	// process. Ids made here must not be passed to mempool_create elsewhere.
	static TAllocator *pool(int id)
	{
		static std::set<int> made;
		if (made.insert(id).second) {
			EXPECT_EQ(mempool_create(id, 64 * 1024, "encoder"), 0);
		}
		return AL_Pool_GetAllocator(id);
	}
};

TEST_F(ContiguousAllocatorTest, IdsWithoutAPoolGetTheDmaAllocator)
{
	// The captured text is dropped; only the fallback to the DMA allocator matters here.
	written_to_stderr_by([&] {
		for (int id : {40, 32, -1, 7})
			EXPECT_EQ(AL_Pool_GetAllocator(id), dma()) << id;
	});
	EXPECT_EQ(AL_Pool_GetPoolId(dma()), -1);
	// The DMA allocator is one shared object: destroying it leaves it usable, and asking again,
	// even with a null device name, returns the same pointer.
	destroyDmaAllocator(dma());
	EXPECT_EQ(createDmaAllocator(nullptr), dma());
}

TEST_F(ContiguousAllocatorTest, APoolHasOneAllocatorThatKnowsItsId)
{
	TAllocator *first = pool(kLookupPool);
	EXPECT_NE(first, dma());
	EXPECT_EQ(AL_Pool_GetAllocator(kLookupPool), first);
	EXPECT_EQ(AL_Pool_GetPoolId(first), kLookupPool);
}

// The lookup is given allocators that belong to no pool, and null. It has to answer -1 instead of
// reading their fields as if they were a pool allocator's.
TEST_F(ContiguousAllocatorTest, AllocatorsOfOtherTablesHaveNoPoolId)
{
	alcodec_test::CountingAllocator counting;
	for (TAllocator *other :
	     {AL_GetDefaultAllocator(), AL_GetWrapperAllocator(), counting.allocator()})
		EXPECT_EQ(AL_Pool_GetPoolId(other), -1);
	EXPECT_EQ(AL_Pool_GetPoolId(nullptr), -1);
}

// Freeing null counts as success, while giving memory to null fails. The destroy slot itself is
// null, so generic code has to check it before calling.
TEST_F(ContiguousAllocatorTest, NullHandlesAreHarmless)
{
	for (TAllocator *allocator : {dma(), pool(kLookupPool)}) {
		const AL_AllocatorVtable &slots = *allocator->vtable;
		EXPECT_EQ(slots.pfnDestroy, nullptr);
		EXPECT_EQ(slots.pfnGetVirtualAddr(allocator, nullptr), nullptr);
		EXPECT_EQ(slots.pfnGetPhysicalAddr(allocator, nullptr), 0u);
		EXPECT_TRUE(slots.pfnFree(allocator, nullptr));
		EXPECT_TRUE(slots.pfnFreeEmpty(allocator, nullptr));
		EXPECT_FALSE(slots.pfnSetExtraMemory(allocator, nullptr, nullptr, 0, 16));
	}
}

TEST_F(ContiguousAllocatorTest, DmaBlocksAreListedUnderTheirOwnerWhileTheyLive)
{
	TAllocator *allocator = dma();
	AL_HANDLE unnamed = allocator->vtable->pfnAlloc(allocator, 4096);
	ASSERT_NE(unnamed, nullptr);
	EXPECT_THAT(allocation_list(), HasSubstr("info->owner = vcodec\n"));
	// Longer than an owner name may be: 31 of the 40 characters are kept, and the listing is
	// searched for that shortened name.
	std::string long_name(40, 'n');
	AL_HANDLE named = allocator->vtable->pfnAllocNamed(allocator, 100, long_name.c_str());
	ASSERT_NE(named, nullptr);
	EXPECT_THAT(allocation_list(),
	            HasSubstr("info->owner = " + long_name.substr(0, 31) + "\n"));

	EXPECT_TRUE(allocator->vtable->pfnFree(allocator, unnamed));
	EXPECT_THAT(allocation_list(), Not(HasSubstr("vcodec")));
	EXPECT_TRUE(allocator->vtable->pfnFree(allocator, named));
	EXPECT_THAT(allocation_list(), Not(HasSubstr(long_name.substr(0, 31))));
}

// A second view of the block through the memory device, at its physical address.
class PhysicalView {
public:
	// A mapping offset must be a multiple of the page size, so the view starts at the page
	// boundary below and skips the lead. For physical 0x1234100 and size 8192 the lead is 256, the
	// offset 0x1234000 and the mapped length 8448. The initialisers rely on lead_ being declared
	// before size_.
	PhysicalView(AL_PADDR physical, size_t size) : lead_(physical % 4096), size_(lead_ + size)
	{
		fd_ = plat::dev_open("/dev/rmem", O_RDWR);
		mapping_ = plat::dev_mmap(nullptr, size_, PROT_READ | PROT_WRITE, MAP_SHARED, fd_,
		                          off_t(physical - lead_));
	}
	~PhysicalView()
	{
		if (mapping_ != MAP_FAILED)
			plat::dev_munmap(mapping_, size_);
		plat::dev_close(fd_);
	}
	// A copy would unmap the same range and close the same descriptor a second time.
	PhysicalView(const PhysicalView &) = delete;
	PhysicalView &operator=(const PhysicalView &) = delete;

	bool mapped() const { return mapping_ != MAP_FAILED; }
	// Valid only when mapped() is true; otherwise the sum starts from MAP_FAILED.
	uint8_t *bytes() const { return static_cast<uint8_t *>(mapping_) + lead_; }

private:
	size_t lead_;
	size_t size_;
	int fd_ = -1;
	void *mapping_ = MAP_FAILED;
};

TEST_F(ContiguousAllocatorTest, BothAddressesOfABlockReachTheSameBytes)
{
	for (TAllocator *allocator : {dma(), pool(kBlocksPool)}) {
		AL_HANDLE block = allocator->vtable->pfnAlloc(allocator, 8192);
		ASSERT_NE(block, nullptr);
		AL_VADDR virt = allocator->vtable->pfnGetVirtualAddr(allocator, block);
		AL_PADDR phys = allocator->vtable->pfnGetPhysicalAddr(allocator, block);
		// The library's translation must agree with the allocator in both directions, since other
		// code may hold just one of the two addresses.
		EXPECT_EQ(VOV_Virt_to_Phys(reinterpret_cast<uintptr_t>(virt)), phys);
		EXPECT_EQ(VOV_Phys_to_Virt(phys), reinterpret_cast<uintptr_t>(virt));

		PhysicalView view(phys, 8192);
		ASSERT_TRUE(view.mapped());
		// Written through one mapping and read through the other, then the reverse. The first and
		// last bytes show that the whole length is shared.
		std::memset(virt, 0x5a, 8192);
		EXPECT_EQ(view.bytes()[0], 0x5a);
		EXPECT_EQ(view.bytes()[8191], 0x5a);
		view.bytes()[4096] = 0xa5;
		EXPECT_EQ(virt[4096], 0xa5);
		EXPECT_TRUE(allocator->vtable->pfnFree(allocator, block));
	}
}

TEST_F(ContiguousAllocatorTest, PoolBlocksLieInsideTheirPool)
{
	TAllocator *allocator = pool(kBlocksPool);
	const MemPool *memory = VOV_PoolGet(kBlocksPool);
	std::vector<AL_HANDLE> blocks;
	// All four blocks live together: 24397 bytes in a pool of 65536, which leaves room for
	// rounding.
	for (size_t size : {1, 300, 4096, 20000}) {
		AL_HANDLE block = allocator->vtable->pfnAllocNamed(allocator, size, "slices");
		ASSERT_NE(block, nullptr) << size;
		auto virt = reinterpret_cast<uintptr_t>(
		        allocator->vtable->pfnGetVirtualAddr(allocator, block));
		AL_PADDR phys = allocator->vtable->pfnGetPhysicalAddr(allocator, block);
		EXPECT_GE(virt, memory->vaddr);
		EXPECT_LE(virt + size, memory->vaddr + uintptr_t(memory->size));
		// A block has the same offset from both bases, so one subtraction converts between virtual
		// and physical inside a pool.
		EXPECT_EQ(phys - memory->paddr, virt - memory->vaddr);
		blocks.push_back(block);
	}
	for (AL_HANDLE block : blocks)
		EXPECT_TRUE(allocator->vtable->pfnFree(allocator, block));
	// Every block went back: the whole pool can be taken again.
	AL_HANDLE whole = allocator->vtable->pfnAlloc(allocator, 64 * 1024);
	EXPECT_NE(whole, nullptr);
	EXPECT_TRUE(allocator->vtable->pfnFree(allocator, whole));
}

// One refused request: pooled picks the allocator, and printed is the size in decimal as the
// message shows it. The second size, 2147483648, is one past the largest int and must appear as
// that number, not wrapped to a negative one.
struct Refusal {
	const char *what;
	bool pooled;
	size_t size;
	const char *printed;
};

TEST_F(ContiguousAllocatorTest, ARefusalPrintsBothLinesAndKeepsNothing)
{
	// clang-format off
	const Refusal refusals[] = {
	        {"beyond the memory", false, 64u << 20,                                       "67108864"},
	        {"beyond an int",     false, size_t(std::numeric_limits<int32_t>::max()) + 1, "2147483648"},
	        {"beyond the pool",   true,  128 * 1024,                                      "131072"},
	};
	// clang-format on
	for (const Refusal &refusal : refusals) {
		TAllocator *allocator = refusal.pooled ? pool(kRefusingPool) : dma();
		// Compared after the refusals to show that no record of a failed block stays in the list.
		std::string before = allocation_list();
		AL_HANDLE unnamed = nullptr, named = nullptr;
		std::string printed = printed_by([&] {
			unnamed = allocator->vtable->pfnAlloc(allocator, refusal.size);
			named = allocator->vtable->pfnAllocNamed(allocator, refusal.size, "big");
		});
		std::string line = std::string("VOV_Alloc fails to alloc the ") + refusal.printed +
		                   " size dma buf\n" + kShortage;
		// The plain and the named call each print the same pair of lines, hence the pair twice.
		EXPECT_EQ(printed, line + line) << refusal.what;
		EXPECT_EQ(unnamed, nullptr);
		EXPECT_EQ(named, nullptr);
		EXPECT_EQ(allocation_list(), before) << refusal.what;
	}
}

TEST_F(ContiguousAllocatorTest, EmptyHandlesTakeTheCallersMemory)
{
	for (TAllocator *allocator : {dma(), pool(kLookupPool)}) {
		const AL_AllocatorVtable &slots = *allocator->vtable;
		std::vector<uint8_t> frame(4096);
		// The handle records a length and an owner but has no memory yet, so its virtual address
		// is null until some is given.
		AL_HANDLE handle = slots.pfnAllocEmpty(allocator, 4096, "PixMapBuf");
		ASSERT_NE(handle, nullptr);
		EXPECT_STREQ(static_cast<VOVAlloc *>(handle)->owner, "PixMapBuf");
		EXPECT_EQ(slots.pfnGetVirtualAddr(allocator, handle), nullptr);
		// A size equal to the handle's length is accepted. The physical address is stored as given
		// and does not have to belong to the vector.
		EXPECT_TRUE(
		        slots.pfnSetExtraMemory(allocator, handle, frame.data(), 0x3000000, 4096));
		EXPECT_EQ(slots.pfnGetVirtualAddr(allocator, handle), frame.data());
		EXPECT_EQ(slots.pfnGetPhysicalAddr(allocator, handle), 0x3000000u);

		// Memory smaller than the handle is refused, and the handle keeps what it had.
		EXPECT_EQ(written_to_stderr_by([&] {
			          EXPECT_FALSE(slots.pfnSetExtraMemory(allocator, handle, nullptr,
			                                               0x4000000, 4000));
		          }),
		          "pAlloc->info.length <= size\n");
		EXPECT_EQ(slots.pfnGetVirtualAddr(allocator, handle), frame.data());
		// The caller's memory stays the caller's: ASan would see it freed twice.
		EXPECT_TRUE(slots.pfnFreeEmpty(allocator, handle));

		std::string long_name(40, 'e');
		handle = slots.pfnAllocEmpty(allocator, 16, long_name.c_str());
		ASSERT_NE(handle, nullptr);
		EXPECT_EQ(static_cast<VOVAlloc *>(handle)->owner, long_name.substr(0, 31));
		EXPECT_TRUE(slots.pfnFreeEmpty(allocator, handle));

		// A length one past the largest int is refused even though no block is being requested,
		// and only the shortage line is printed.
		std::string printed = printed_by([&] {
			EXPECT_EQ(slots.pfnAllocEmpty(
			                  allocator,
			                  size_t(std::numeric_limits<int32_t>::max()) + 1, "huge"),
			          nullptr);
		});
		EXPECT_EQ(printed, kShortage);
	}
}

TEST_F(ContiguousAllocatorTest, APoolsReleaseFreesItsAllocator)
{
	pool(kReleasedPool);
	MemPool *memory = VOV_PoolGet(kReleasedPool);
	// Asking for the pool's allocator installed this hook, through which the pool can free the
	// allocator without knowing its type.
	ASSERT_EQ(memory->user_free, AL_Pool_DestroyAllocator);
	// What the pool does when it goes; LSan sees the record freed.
	memory->user_free(memory->user);
	// Both fields are cleared because the record is freed: a stale pointer would be handed out by
	// the next lookup or freed again by the pool.
	memory->user = nullptr;
	memory->user_free = nullptr;
	AL_Pool_DestroyAllocator(nullptr);

	// Compared with the DMA allocator and by id, not with the first allocator's address, which the
	// heap may reuse.
	TAllocator *second = AL_Pool_GetAllocator(kReleasedPool);
	EXPECT_NE(second, dma());
	EXPECT_EQ(AL_Pool_GetPoolId(second), kReleasedPool);
}

TEST_F(ContiguousAllocatorTest, RacingFirstRequestsShareOneAllocator)
{
	constexpr int kThreads = 8;
	// A fresh pool each round, because only the first lookup of a pool creates its allocator and
	// can race.
	for (int id = kFirstRacePool; id < kFirstRacePool + 8; id++) {
		ASSERT_EQ(mempool_create(id, 4096, "race"), 0);
		// Sized before the threads start, so each one writes its own element and no lock is
		// needed.
		std::vector<TAllocator *> got(kThreads);
		std::latch start(kThreads);
		std::vector<std::thread> threads;
		for (int i = 0; i < kThreads; i++)
			threads.emplace_back([&, i] {
				// Holds every thread until all eight are here, so that their lookups overlap as
				// much as possible.
				start.arrive_and_wait();
				got[size_t(i)] = AL_Pool_GetAllocator(id);
			});
		for (auto &thread : threads)
			thread.join();
		for (TAllocator *allocator : got)
			EXPECT_EQ(allocator, got[0]) << id;
		EXPECT_EQ(AL_Pool_GetPoolId(got[0]), id);
	}
}

TEST_F(ContiguousAllocatorTest, CacheCallsReachTheMemoryDevice)
{
	TAllocator *allocator = dma();
	AL_HANDLE block = allocator->vtable->pfnAlloc(allocator, 8192);
	ASSERT_NE(block, nullptr);
	AL_VADDR virt = allocator->vtable->pfnGetVirtualAddr(allocator, block);
	// The record of flushes is shared by the process, so new entries are found by their position
	// after this count.
	size_t before = board().rmem().flushes().size();
	EXPECT_TRUE(Rtos_FlushCacheMemory(virt, 8192));
	// Starts inside the block, to show that offset and length arrive as given.
	EXPECT_TRUE(Rtos_InvalidateCacheMemory(virt + 64, 128));
	// Outside the device's memory, and longer than the device can count: not flushed.
	uint8_t heap_bytes[64];
	EXPECT_FALSE(Rtos_FlushCacheMemory(heap_bytes, sizeof heap_bytes));
	EXPECT_FALSE(Rtos_FlushCacheMemory(virt, size_t(std::numeric_limits<int32_t>::max()) + 1));

	std::vector<plat::sim::RmemFlush> flushes = board().rmem().flushes();
	// Exactly two more: the two refused calls left no record.
	ASSERT_EQ(flushes.size(), before + 2);
	EXPECT_EQ(flushes[before].vaddr, reinterpret_cast<uintptr_t>(virt));
	EXPECT_EQ(flushes[before].size, 8192);
	EXPECT_EQ(flushes[before].dir, AL_CACHE_WRITE_BACK);
	EXPECT_EQ(flushes[before + 1].vaddr, reinterpret_cast<uintptr_t>(virt + 64));
	EXPECT_EQ(flushes[before + 1].size, 128);
	EXPECT_EQ(flushes[before + 1].dir, AL_CACHE_INVALIDATE);
	EXPECT_TRUE(allocator->vtable->pfnFree(allocator, block));
}

} // namespace
