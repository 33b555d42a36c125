// Pool allocators: one per memory pool, made on the pool's first request and kept in the pool's
// user word until the pool releases it.
#include <mutex>

#include "platform/process_long.h"
#include "src/vov/video/alcodec/lib_fpga/board_mips.h"
#include "src/vov/video/alcodec/lib_fpga/contiguous_allocator.h"
#include "src/vov/video/alcodec/lib_rtos/lib_rtos.h"
#include "vov_mempool.h"

namespace alcodec {

namespace {

void give_memory_back_to_pool(int32_t iPoolId, VOVAlloc *pRecord, uintptr_t uVirtAddr)
{
	VOV_PoolFree(iPoolId, pRecord, uVirtAddr);
}

AL_HANDLE AL_Pool_Alloc(TAllocator *pAllocator, size_t zSize)
{
	return alloc_handle(pAllocator, zSize, kUnnamedOwner, VOV_PoolAlloc);
}

AL_HANDLE AL_Pool_AllocNamed(TAllocator *pAllocator, size_t zSize, const char *pBufName)
{
	return alloc_handle(pAllocator, zSize, pBufName, VOV_PoolAlloc);
}

bool AL_Pool_Free(TAllocator *pAllocator, AL_HANDLE hBuf)
{
	return free_handle(pAllocator, hBuf, give_memory_back_to_pool);
}

constexpr AL_AllocatorVtable kPoolAllocatorTable = {
        .pfnDestroy = nullptr,
        .pfnAlloc = AL_Pool_Alloc,
        .pfnFree = AL_Pool_Free,
        .pfnGetVirtualAddr = handle_virtual_addr,
        .pfnGetPhysicalAddr = handle_physical_addr,
        .pfnAllocNamed = AL_Pool_AllocNamed,
        .pfnAllocEmpty = alloc_empty_handle,
        .pfnFreeEmpty = free_empty_handle,
        .pfnSetExtraMemory = set_extra_memory,
};

bool is_pool_id(int iPoolId)
{
	return uint32_t(iPoolId) < VOV_MEMPOOL_MAX;
}

// Serialises a pool's first request, so that racing callers share one record.
std::mutex &first_request_lock()
{
	static plat::NeverDestroyed<std::mutex> lock;
	return *lock;
}

} // namespace

} // namespace alcodec

extern "C" {

TAllocator *AL_Pool_GetAllocator(int iPoolId)
{
	using namespace alcodec;
	if (!is_pool_id(iPoolId))
		return dma_allocator();
	std::lock_guard lock(first_request_lock());
	MemPool *pPool = VOV_PoolGet(iPoolId);
	if (!pPool)
		return dma_allocator();
	if (pPool->user)
		return &static_cast<ContiguousAllocator *>(pPool->user)->allocator;
	auto *pRecord =
	        static_cast<ContiguousAllocator *>(Rtos_Malloc(sizeof(ContiguousAllocator)));
	if (!pRecord)
		return dma_allocator();
	*pRecord = ContiguousAllocator{iPoolId, {&kPoolAllocatorTable}};
	pPool->user = pRecord;
	pPool->user_free = AL_Pool_DestroyAllocator;
	return &pRecord->allocator;
}

int AL_Pool_GetPoolId(TAllocator *pAllocator)
{
	// Only a record of the pool table has a pool id in front of it.
	if (!pAllocator || pAllocator->vtable != &alcodec::kPoolAllocatorTable)
		return -1;
	return alcodec::record_of(pAllocator).iPoolId;
}

void AL_Pool_DestroyAllocator(void *pRecord)
{
	auto *pAllocator = static_cast<alcodec::ContiguousAllocator *>(pRecord);
	if (pAllocator && alcodec::is_pool_id(pAllocator->iPoolId))
		Rtos_Free(pAllocator);
}
}
