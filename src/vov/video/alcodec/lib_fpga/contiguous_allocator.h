// What the DMA and pool allocators share: the record whose second member users hold as their
// TAllocator, and the handles, heap VOVAlloc records of the media SDK. The two differ only in where
// a handle's memory comes from and goes back to.
#pragma once

#include <cstdint>

#include "src/vov/video/alcodec/lib_fpga/allocator.h"
#include "vov_alloc.h"

namespace alcodec {

// The pool id sits just before the allocator, so an allocator of these tables finds its pool.
struct ContiguousAllocator {
	int32_t iPoolId;
	TAllocator allocator;
};

// Only for an allocator of the DMA or pool table.
ContiguousAllocator &record_of(TAllocator *pAllocator);

TAllocator *dma_allocator();

// Fills a zeroed record with ISIZE bytes owned by POWNER; negative on a refusal.
using TakeMemory = int (*)(int32_t iPoolId, VOVAlloc *pRecord, int iSize, const char *pOwner);
using GiveMemoryBack = void (*)(int32_t iPoolId, VOVAlloc *pRecord, uintptr_t uVirtAddr);

// The owner of every unnamed allocation of the encoder library.
inline constexpr const char *kUnnamedOwner = "vcodec";

AL_HANDLE alloc_handle(TAllocator *pAllocator, size_t zSize, const char *pOwner, TakeMemory take);
bool free_handle(TAllocator *pAllocator, AL_HANDLE hBuf, GiveMemoryBack give_back);

// Slots 3, 4, 6, 7 and 8 of both tables.
AL_VADDR handle_virtual_addr(TAllocator *pAllocator, AL_HANDLE hBuf);
AL_PADDR handle_physical_addr(TAllocator *pAllocator, AL_HANDLE hBuf);
AL_HANDLE alloc_empty_handle(TAllocator *pAllocator, size_t zSize, const char *pBufName);
bool free_empty_handle(TAllocator *pAllocator, AL_HANDLE hBuf);
bool set_extra_memory(TAllocator *pAllocator, AL_HANDLE hBuf, AL_VADDR pVirtualAddr,
                      AL_PADDR uPhysicalAddr, size_t zSize);

} // namespace alcodec
