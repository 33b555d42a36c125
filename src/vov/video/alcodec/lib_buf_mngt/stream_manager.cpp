/*
 * Keeps stream buffer descriptions in a ring given by a head index and a count, so new buffers
 * join at the back and returned ones go before the head. Entries are copied in and out; the memory
 * they point to stays with the caller. Each operation locks Mutex.
 */
#include "src/vov/video/alcodec/lib_buf_mngt/stream_manager.h"

#include "src/vov/video/alcodec/lib_rtos/rtos_assert.h"
#include "src/vov/video/alcodec/lib_rtos/rtos_lock.h"

using alcodec::RtosLock;

extern "C" {

int AL_StreamMngr_Init(TStreamMngr **ppCtx)
{
	auto *pCtx = static_cast<TStreamMngr *>(Rtos_Malloc(sizeof(TStreamMngr)));
	*ppCtx = pCtx;
	if (!pCtx)
		return 0;
	pCtx->iRead = 0;
	pCtx->iCount = 0;
	pCtx->iCapacity = AL_STREAM_MNGR_SIZE;
	pCtx->Mutex = Rtos_CreateMutex();
	if (!pCtx->Mutex) {
		Rtos_Free(pCtx);
		*ppCtx = nullptr;
		return 0;
	}
	return 1;
}

void AL_StreamMngr_Deinit(TStreamMngr *pCtx)
{
	AL_Assert(pCtx);
	Rtos_DeleteMutex(pCtx->Mutex);
	Rtos_Free(pCtx);
}

bool AL_StreamMngr_AddBuffer(TStreamMngr *pCtx, const TStreamBufEntry *pEntry)
{
	AL_Assert(pCtx);
	RtosLock lock(pCtx->Mutex);
	if (pCtx->iCount >= pCtx->iCapacity || pEntry->uPhysAddr == 0 || !pEntry->pVirtAddr)
		return false;
	// With iRead 318 and 4 entries waiting, the new one goes to (318 + 4) % 320 = 2.
	pCtx->Entries[(pCtx->iRead + pCtx->iCount) % pCtx->iCapacity] = *pEntry;
	pCtx->iCount++;
	return true;
}

bool AL_StreamMngr_GiveBackBuffer(TStreamMngr *pCtx, const TStreamBufEntry *pEntry)
{
	AL_Assert(pCtx);
	RtosLock lock(pCtx->Mutex);
	if (pCtx->iCount >= pCtx->iCapacity)
		return false;
	// Steps the head back one place; from 0 it wraps to 319, since a plain decrement would give a
	// negative index.
	pCtx->iRead = pCtx->iRead == 0 ? pCtx->iCapacity - 1 : pCtx->iRead - 1;
	pCtx->Entries[pCtx->iRead] = *pEntry;
	pCtx->iCount++;
	return true;
}

bool AL_StreamMngr_GetBuffer(TStreamMngr *pCtx, TStreamBufEntry *pEntry)
{
	AL_Assert(pCtx);
	RtosLock lock(pCtx->Mutex);
	if (pCtx->iCount == 0)
		return false;
	*pEntry = pCtx->Entries[pCtx->iRead];
	pCtx->iRead = (pCtx->iRead + 1) % pCtx->iCapacity;
	pCtx->iCount--;
	return true;
}

} // extern "C"
