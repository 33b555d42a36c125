/*
 * Passes words between threads through a ring of slots, with one semaphore counting free places
 * and another counting stored words. A writer takes a place, stores under the mutex and then
 * announces the word; a reader does the mirror image, so neither index can overtake the other.
 * Initialisation must succeed before use, and all threads must be done with the queue before it is
 * torn down.
 */
#include "src/vov/video/alcodec/lib_common/int_fifo.h"

#include <cstdint>
#include <limits>

#include "src/vov/video/alcodec/lib_rtos/rtos_lock.h"

namespace {

// The bytes filled at initialisation, so an unwritten slot is told from a stored word.
constexpr int kUnwrittenByte = 0xCD;

// Also called for a half-built queue, so some handles may be null. Clearing the structure leaves
// no stale handle behind.
void release(TIntFifo *pFifo)
{
	Rtos_DeleteSemaphore(pFifo->hFreePlaces);
	Rtos_DeleteSemaphore(pFifo->hElements);
	Rtos_DeleteMutex(pFifo->hMutex);
	Rtos_Free(pFifo->pSlots);
	*pFifo = TIntFifo{};
}

} // namespace

extern "C" {

bool IntFifo_Init(TIntFifo *pFifo, int32_t iCapacity)
{
	*pFifo = TIntFifo{};
	// The largest int32_t is refused because the extra slot below would overflow it.
	if (iCapacity < 1 || iCapacity == std::numeric_limits<int32_t>::max())
		return false;
	pFifo->iSlotCount = iCapacity + 1;
	uint64_t zBytes = uint64_t(pFifo->iSlotCount) * sizeof(int32_t);
	if (zBytes > std::numeric_limits<size_t>::max())
		return false;
	pFifo->pSlots = static_cast<int32_t *>(Rtos_Malloc(size_t(zBytes)));
	if (pFifo->pSlots)
		Rtos_Memset(pFifo->pSlots, kUnwrittenByte, size_t(zBytes));
	pFifo->hMutex = Rtos_CreateMutex();
	pFifo->hElements = Rtos_CreateSemaphore(0);
	pFifo->hFreePlaces = Rtos_CreateSemaphore(iCapacity);
	if (!pFifo->pSlots || !pFifo->hMutex || !pFifo->hElements || !pFifo->hFreePlaces) {
		release(pFifo);
		return false;
	}
	return true;
}

void IntFifo_Deinit(TIntFifo *pFifo)
{
	release(pFifo);
}

bool IntFifo_Queue(TIntFifo *pFifo, int32_t iElem, uint32_t uWait)
{
	// Waits before taking the mutex: a writer that slept while holding it would lock out the
	// readers that free places.
	if (!Rtos_GetSemaphore(pFifo->hFreePlaces, uWait))
		return false;
	{
		alcodec::RtosLock lock(pFifo->hMutex);
		pFifo->pSlots[pFifo->iWriteIdx] = iElem;
		pFifo->iWriteIdx = (pFifo->iWriteIdx + 1) % pFifo->iSlotCount;
	}
	Rtos_ReleaseSemaphore(pFifo->hElements);
	return true;
}

int32_t IntFifo_Dequeue(TIntFifo *pFifo, uint32_t uWait)
{
	if (!Rtos_GetSemaphore(pFifo->hElements, uWait))
		return 0;
	int32_t iElem;
	{
		alcodec::RtosLock lock(pFifo->hMutex);
		iElem = pFifo->pSlots[pFifo->iReadIdx];
		pFifo->iReadIdx = (pFifo->iReadIdx + 1) % pFifo->iSlotCount;
	}
	Rtos_ReleaseSemaphore(pFifo->hFreePlaces);
	return iElem;
}
}
