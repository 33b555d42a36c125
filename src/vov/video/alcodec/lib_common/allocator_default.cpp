/*
 * Serves allocations from the process heap through one static allocator object that has a function
 * table and no state of its own. Since the handle is the heap pointer, looking up the address is
 * only a cast and freeing needs no record.
 */
#include "src/vov/video/alcodec/lib_common/allocator_default.h"

#include "src/vov/video/alcodec/lib_rtos/lib_rtos.h"

namespace {

// Heap memory has no device address; the constant marks it as such.
constexpr AL_PADDR kNoPhysicalAddress = 32;

AL_HANDLE AL_sDefaultAllocator_Alloc(TAllocator *, size_t zSize)
{
	return Rtos_Malloc(zSize);
}

bool AL_sDefaultAllocator_Free(TAllocator *, AL_HANDLE hBuf)
{
	Rtos_Free(hBuf);
	return true;
}

AL_VADDR AL_sDefaultAllocator_GetVirtualAddr(TAllocator *, AL_HANDLE hBuf)
{
	return static_cast<AL_VADDR>(hBuf);
}

// The result is the same for every block, so it neither identifies a block nor says how its heap
// address is aligned.
AL_PADDR AL_sDefaultAllocator_GetPhysicalAddr(TAllocator *, AL_HANDLE)
{
	return kNoPhysicalAddress;
}

// With no pfnAllocNamed, allocate_named and allocate_chunk fall back to pfnAlloc and drop the
// name; with no pfnAllocEmpty, allocate_chunk reports failure for an empty chunk.
constexpr AL_AllocatorVtable kDefaultAllocatorTable = {
        .pfnDestroy = nullptr,
        .pfnAlloc = AL_sDefaultAllocator_Alloc,
        .pfnFree = AL_sDefaultAllocator_Free,
        .pfnGetVirtualAddr = AL_sDefaultAllocator_GetVirtualAddr,
        .pfnGetPhysicalAddr = AL_sDefaultAllocator_GetPhysicalAddr,
        .pfnAllocNamed = nullptr,
        .pfnAllocEmpty = nullptr,
        .pfnFreeEmpty = nullptr,
        .pfnSetExtraMemory = nullptr,
};

TAllocator s_DefaultAllocator = {&kDefaultAllocatorTable};

} // namespace

extern "C" TAllocator *AL_GetDefaultAllocator(void)
{
	return &s_DefaultAllocator;
}
