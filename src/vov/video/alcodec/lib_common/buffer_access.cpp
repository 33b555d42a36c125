// What a buffer's chunks hold: addresses and sizes through the buffer's allocator.
#include "src/vov/video/alcodec/lib_common/buffer_api.h"
#include "src/vov/video/alcodec/lib_rtos/lib_rtos.h"

namespace {

// The lower bound matters because the functions that add chunks return -1 on failure, and that
// value may arrive here as an index.
bool in_range(TBuffer const *pBuf, int8_t iChunkIdx)
{
	return iChunkIdx >= 0 && iChunkIdx < pBuf->iChunkCnt;
}

} // namespace

extern "C" {

uint8_t *AL_Buffer_GetDataChunk(TBuffer const *pBuf, int8_t iChunkIdx)
{
	if (!in_range(pBuf, iChunkIdx))
		return nullptr;
	TAllocator *pAllocator = pBuf->pAllocator;
	return pAllocator->vtable->pfnGetVirtualAddr(pAllocator, pBuf->hChunks[iChunkIdx]);
}

uint8_t *AL_Buffer_GetData(TBuffer const *pBuf)
{
	return AL_Buffer_GetDataChunk(pBuf, 0);
}

// An index out of range gives 0 without asking the allocator. For a buffer from AL_Buffer_WrapData
// a valid index reaches the wrapper allocator's assertion, so do not ask there.
AL_PADDR AL_Buffer_GetPhysicalAddressChunk(TBuffer const *pBuf, int8_t iChunkIdx)
{
	if (!in_range(pBuf, iChunkIdx))
		return 0;
	TAllocator *pAllocator = pBuf->pAllocator;
	return pAllocator->vtable->pfnGetPhysicalAddr(pAllocator, pBuf->hChunks[iChunkIdx]);
}

AL_PADDR AL_Buffer_GetPhysicalAddress(TBuffer const *pBuf)
{
	return AL_Buffer_GetPhysicalAddressChunk(pBuf, 0);
}

// This is the size recorded when the chunk was added; the allocator is not consulted.
uint32_t AL_Buffer_GetSizeChunk(TBuffer const *pBuf, int8_t iChunkIdx)
{
	return in_range(pBuf, iChunkIdx) ? pBuf->zSizes[iChunkIdx] : 0;
}

uint32_t AL_Buffer_GetSize(TBuffer const *pBuf)
{
	return AL_Buffer_GetSizeChunk(pBuf, 0);
}

void AL_Buffer_MemSet(TBuffer const *pBuf, int iVal)
{
	for (int8_t i = 0; i < pBuf->iChunkCnt; i++) {
		// A chunk without an address is skipped, such as a null handle of size 0 from the default
		// allocator.
		uint8_t *pData = AL_Buffer_GetDataChunk(pBuf, i);
		if (pData)
			Rtos_Memset(pData, iVal, pBuf->zSizes[i]);
	}
}
}
