// Making and ending buffers, and the chunks they hold.
#include <memory>
#include <new>

#include "src/vov/video/alcodec/lib_common/allocator_wrapper.h"
#include "src/vov/video/alcodec/lib_common/buffer_api.h"
#include "src/vov/video/alcodec/lib_common/buffer_chunk.h"
#include "src/vov/video/alcodec/lib_rtos/lib_rtos.h"
#include "src/vov/video/alcodec/lib_rtos/rtos_assert.h"

using alcodec::allocate_chunk;
using alcodec::free_chunk;

namespace {

// Fills the next free slot without checking for room, so callers must compare iChunkCnt with
// AL_BUFFER_MAX_CHUNK first. Takes no lock.
int8_t append_chunk(TBuffer *pBuf, AL_HANDLE hBuf, uint32_t zSize, uint8_t bEmpty, void *pChunkUser)
{
	int8_t iChunkIdx = pBuf->iChunkCnt;
	pBuf->zSizes[iChunkIdx] = zSize;
	pBuf->hChunks[iChunkIdx] = hBuf;
	pBuf->bEmptyChunk[iChunkIdx] = bEmpty;
	pBuf->pChunkUser[iChunkIdx] = pChunkUser;
	pBuf->iChunkCnt++;
	return iChunkIdx;
}

} // namespace

extern "C" {

TBuffer *AL_Buffer_Create(TAllocator *pAllocator, PFN_RefCount_CallBack pCallBack)
{
	// Until release() the unique_ptr owns the record, so a failed mutex creation frees it on
	// return.
	std::unique_ptr<TBuffer> pBuf(new (std::nothrow) TBuffer{});
	if (!pBuf)
		return nullptr;
	pBuf->pLock = Rtos_CreateMutex();
	if (!pBuf->pLock)
		return nullptr;
	pBuf->pAllocator = pAllocator;
	pBuf->pCallBack = pCallBack;
	return pBuf.release();
}

// On failure the handle still belongs to the caller, on success to the buffer. Both callers in
// this code depend on that when they free the handle after a null result.
TBuffer *AL_Buffer_CreateWithChunk(TAllocator *pAllocator, AL_HANDLE hBuf, uint32_t zSize,
                                   uint8_t bEmpty, void *pChunkUser,
                                   PFN_RefCount_CallBack pCallBack)
{
	TBuffer *pBuf = AL_Buffer_Create(pAllocator, pCallBack);
	if (!pBuf)
		return nullptr;
	if (AL_Buffer_AddChunk(pBuf, hBuf, zSize, bEmpty, pChunkUser) < 0) {
		// The buffer has no chunk at this point, so destroying it cannot free the handle that was
		// refused.
		AL_Buffer_Destroy(pBuf);
		return nullptr;
	}
	return pBuf;
}

TBuffer *AL_Buffer_Create_And_AllocateNamed(TAllocator *pAllocator, uint32_t zSize, uint8_t bEmpty,
                                            void *pChunkUser, PFN_RefCount_CallBack pCallBack,
                                            const char *pName)
{
	AL_HANDLE hBuf;
	// The chunk is made before the buffer, so a failure here leaves nothing to undo.
	if (!allocate_chunk(pAllocator, zSize, bEmpty, pName, &hBuf))
		return nullptr;
	TBuffer *pBuf =
	        AL_Buffer_CreateWithChunk(pAllocator, hBuf, zSize, bEmpty, pChunkUser, pCallBack);
	if (!pBuf)
		free_chunk(pAllocator, hBuf, bEmpty);
	return pBuf;
}

TBuffer *AL_Buffer_Create_And_Allocate(TAllocator *pAllocator, uint32_t zSize, uint8_t bEmpty,
                                       void *pChunkUser, PFN_RefCount_CallBack pCallBack)
{
	return AL_Buffer_Create_And_AllocateNamed(pAllocator, zSize, bEmpty, pChunkUser, pCallBack,
	                                          "unknown");
}

// The buffer gets the wrapper allocator, so chunks added to it later come from there too and are
// freed with their data, unlike this first one.
TBuffer *AL_Buffer_WrapData(uint8_t *pData, uint32_t zSize, uint8_t bEmpty, void *pChunkUser,
                            PFN_RefCount_CallBack pCallBack)
{
	// With no destructor, freeing the handle drops only the wrapper record and leaves the data to
	// the caller.
	AL_HANDLE hBuf = AL_WrapperAllocator_WrapData(pData, nullptr, nullptr);
	if (!hBuf)
		return nullptr;
	TAllocator *pAllocator = AL_GetWrapperAllocator();
	TBuffer *pBuf =
	        AL_Buffer_CreateWithChunk(pAllocator, hBuf, zSize, bEmpty, pChunkUser, pCallBack);
	if (!pBuf)
		pAllocator->vtable->pfnFree(pAllocator, hBuf);
	return pBuf;
}

int8_t AL_Buffer_AllocateChunkNamed(TBuffer *pBuf, uint32_t zSize, uint8_t bEmpty, void *pChunkUser,
                                    const char *pName)
{
	// Checked before allocating, so that a full buffer never leaves a new chunk without a slot.
	if (pBuf->iChunkCnt >= AL_BUFFER_MAX_CHUNK)
		return -1;
	AL_HANDLE hBuf;
	if (!allocate_chunk(pBuf->pAllocator, zSize, bEmpty, pName, &hBuf))
		return -1;
	return append_chunk(pBuf, hBuf, zSize, bEmpty, pChunkUser);
}

// The handle must come from the buffer's own allocator, because AL_Buffer_Destroy gives it back
// there. After -1 it is still the caller's.
int8_t AL_Buffer_AddChunk(TBuffer *pBuf, AL_HANDLE hBuf, uint32_t zSize, uint8_t bEmpty,
                          void *pChunkUser)
{
	// A null handle is accepted with size 0, matching allocate_chunk, which counts that as a
	// chunk.
	if (pBuf->iChunkCnt >= AL_BUFFER_MAX_CHUNK || (zSize != 0 && !hBuf))
		return -1;
	return append_chunk(pBuf, hBuf, zSize, bEmpty, pChunkUser);
}

void AL_Buffer_Destroy(TBuffer *pBuf)
{
	Rtos_GetMutex(pBuf->pLock);
	// A remaining reference means someone may still use the chunks that are about to be freed.
	AL_Assert(pBuf->iRefCount == 0);
	// Each record is ended through its own MetaDestroy; the array that listed them is a separate
	// block, freed afterwards.
	for (int32_t i = 0; i < pBuf->iMetaCount; i++)
		pBuf->pMeta[i]->MetaDestroy(pBuf->pMeta[i]);
	Rtos_Free(pBuf->pMeta);
	// The flag stored with each chunk selects the matching way to free it, as records without
	// memory may need pfnFreeEmpty.
	for (int8_t i = 0; i < pBuf->iChunkCnt; i++)
		free_chunk(pBuf->pAllocator, pBuf->hChunks[i], pBuf->bEmptyChunk[i]);
	// The mutex is unlocked before it is deleted, and the buffer goes last because it holds the
	// pointer to the mutex.
	Rtos_ReleaseMutex(pBuf->pLock);
	Rtos_DeleteMutex(pBuf->pLock);
	delete pBuf;
}
}
