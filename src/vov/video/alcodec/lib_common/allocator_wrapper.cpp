/*
 * Puts a small heap record in front of memory, so that a block carries its own way of being
 * released. Wrapping stores the data pointer, a callback and its parameter; freeing runs that
 * callback and then drops the record. Memory allocated here takes the same path, with free_block
 * as the callback.
 */
#include "src/vov/video/alcodec/lib_common/allocator_wrapper.h"

#include "src/vov/video/alcodec/lib_rtos/lib_rtos.h"
#include "src/vov/video/alcodec/lib_rtos/rtos_assert.h"

namespace {

void free_block(void *, void *pData)
{
	Rtos_Free(pData);
}

AL_HANDLE AL_sWrapperAllocator_Alloc(TAllocator *, size_t zSize)
{
	void *pData = Rtos_Malloc(zSize);
	if (!pData)
		return nullptr;
	// Two heap blocks back one handle; if the record cannot be had, the data block is released
	// here because no handle exists to free it later.
	AL_HANDLE hBuf = AL_WrapperAllocator_WrapData(pData, free_block, nullptr);
	if (!hBuf)
		Rtos_Free(pData);
	return hBuf;
}

bool AL_sWrapperAllocator_Free(TAllocator *, AL_HANDLE hBuf)
{
	auto *pHandle = static_cast<TWrapperHandle *>(hBuf);
	// A null callback leaves the data untouched, which is how AL_Buffer_WrapData keeps the
	// caller's memory alive.
	if (pHandle && pHandle->pFree)
		pHandle->pFree(pHandle->pUserParam, pHandle->pData);
	// The record goes last, since the callback's arguments are read from it.
	Rtos_Free(pHandle);
	return true;
}

AL_VADDR AL_sWrapperAllocator_GetVirtualAddr(TAllocator *, AL_HANDLE hBuf)
{
	// The handle points to the record, not to the data, so it must not be cast to an address as
	// the default allocator's can.
	auto *pHandle = static_cast<TWrapperHandle *>(hBuf);
	return pHandle ? static_cast<AL_VADDR>(pHandle->pData) : nullptr;
}

AL_PADDR AL_sWrapperAllocator_GetPhysicalAddr(TAllocator *, AL_HANDLE)
{
	// Wrapped memory is the caller's; the library never hands it to the hardware.
	AL_Assert(0);
	return 0;
}

constexpr AL_AllocatorVtable kWrapperAllocatorTable = {
        .pfnDestroy = nullptr,
        .pfnAlloc = AL_sWrapperAllocator_Alloc,
        .pfnFree = AL_sWrapperAllocator_Free,
        .pfnGetVirtualAddr = AL_sWrapperAllocator_GetVirtualAddr,
        .pfnGetPhysicalAddr = AL_sWrapperAllocator_GetPhysicalAddr,
        .pfnAllocNamed = nullptr,
        .pfnAllocEmpty = nullptr,
        .pfnFreeEmpty = nullptr,
        .pfnSetExtraMemory = nullptr,
};

TAllocator s_WrapperAllocator = {&kWrapperAllocatorTable};

} // namespace

extern "C" {

TAllocator *AL_GetWrapperAllocator(void)
{
	return &s_WrapperAllocator;
}

AL_HANDLE AL_WrapperAllocator_WrapData(void *pData, PFN_WrapDestructor pFree, void *pUserParam)
{
	auto *pHandle = static_cast<TWrapperHandle *>(Rtos_Malloc(sizeof(TWrapperHandle)));
	if (!pHandle)
		return nullptr;
	*pHandle = TWrapperHandle{pData, pUserParam, pFree};
	return pHandle;
}
}
