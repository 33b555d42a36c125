/*
 * Manages a descriptor that owns one allocator block, from allocation to release. The fields are
 * filled only after the block has been obtained, which keeps a failed call from touching them.
 */
#include "src/vov/video/alcodec/lib_common/mem_desc.h"

#include <limits>

#include "src/vov/video/alcodec/lib_common/allocate_named.h"

extern "C" {

void MemDesc_Init(TMemDesc *pMD)
{
	if (pMD)
		*pMD = TMemDesc{};
}

bool MemDesc_AllocNamed(TMemDesc *pMD, TAllocator *pAllocator, size_t zSize, const char *pName)
{
	// The descriptor counts its size in 32 bits.
	if (!pMD || !pAllocator || zSize > std::numeric_limits<uint32_t>::max())
		return false;
	AL_HANDLE hBuf = alcodec::allocate_named(pAllocator, zSize, pName);
	if (!hBuf)
		return false;
	// Earlier contents are overwritten without being freed, so a descriptor that holds a block
	// must pass through MemDesc_Free first.
	pMD->pVirtualAddr = pAllocator->vtable->pfnGetVirtualAddr(pAllocator, hBuf);
	pMD->uPhysicalAddr = pAllocator->vtable->pfnGetPhysicalAddr(pAllocator, hBuf);
	pMD->uSize = uint32_t(zSize);
	pMD->pAllocator = pAllocator;
	pMD->hAllocBuf = hBuf;
	return true;
}

bool MemDesc_Alloc(TMemDesc *pMD, TAllocator *pAllocator, size_t zSize)
{
	return MemDesc_AllocNamed(pMD, pAllocator, zSize, "unknown");
}

bool MemDesc_Free(TMemDesc *pMD)
{
	if (!pMD || !pMD->pAllocator || !pMD->hAllocBuf)
		return false;
	bool bFreed = pMD->pAllocator->vtable->pfnFree(pMD->pAllocator, pMD->hAllocBuf);
	// Cleared even if the allocator reports failure, so a second call finds no block and returns
	// false.
	MemDesc_Init(pMD);
	return bFreed;
}
}
