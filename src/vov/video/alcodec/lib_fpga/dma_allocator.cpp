// The DMA allocator: every allocation straight from the process's contiguous memory.
#include "src/vov/video/alcodec/lib_fpga/board_mips.h"
#include "src/vov/video/alcodec/lib_fpga/contiguous_allocator.h"

namespace alcodec {

namespace {

// The pool id is ignored; the parameter is there to fit the TakeMemory signature shared with the
// pools.
int take_memory(int32_t, VOVAlloc *pRecord, int iSize, const char *pOwner)
{
	return VOV_Alloc(pRecord, iSize, pOwner);
}

void give_memory_back(int32_t, VOVAlloc *pRecord, uintptr_t uVirtAddr)
{
	VOV_Free(pRecord, uVirtAddr);
}

AL_HANDLE AL_sDmaAllocator_Alloc(TAllocator *pAllocator, size_t zSize)
{
	return alloc_handle(pAllocator, zSize, kUnnamedOwner, take_memory);
}

AL_HANDLE AL_sDmaAllocator_AllocNamed(TAllocator *pAllocator, size_t zSize, const char *pBufName)
{
	// The caller's name goes on as the owner, where the unnamed variant passes the library's
	// common one.
	return alloc_handle(pAllocator, zSize, pBufName, take_memory);
}

bool AL_sDmaAllocator_Free(TAllocator *pAllocator, AL_HANDLE hBuf)
{
	return free_handle(pAllocator, hBuf, give_memory_back);
}

// The destroy slot is null because the one allocator using this table is a static object.
constexpr AL_AllocatorVtable kDmaAllocatorTable = {
        .pfnDestroy = nullptr,
        .pfnAlloc = AL_sDmaAllocator_Alloc,
        .pfnFree = AL_sDmaAllocator_Free,
        .pfnGetVirtualAddr = handle_virtual_addr,
        .pfnGetPhysicalAddr = handle_physical_addr,
        .pfnAllocNamed = AL_sDmaAllocator_AllocNamed,
        .pfnAllocEmpty = alloc_empty_handle,
        .pfnFreeEmpty = free_empty_handle,
        .pfnSetExtraMemory = set_extra_memory,
};

// The id of -1 stands for no pool. The record is still needed, since alloc_handle and free_handle
// step back from the allocator to read it.
ContiguousAllocator s_DmaAllocator = {-1, {&kDmaAllocatorTable}};

} // namespace

TAllocator *dma_allocator()
{
	// Hands out the inner member, not the record, as record_of expects.
	return &s_DmaAllocator.allocator;
}

} // namespace alcodec

extern "C" {

TAllocator *createDmaAllocator(const char *)
{
	// Each call returns the same shared allocator.
	return alcodec::dma_allocator();
}

void destroyDmaAllocator(TAllocator *) {}
}
