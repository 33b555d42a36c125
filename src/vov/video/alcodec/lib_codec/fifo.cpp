// The readers wait on one auto-reset event, which merges sets that come close together. A reader
// therefore passes the event on whenever it leaves something behind (elements or the decommit), so
// no reader sleeps beside an element and a decommit reaches every reader in turn.
#include "al_fifo.h"

#include <chrono>
#include <cstdint>
#include <limits>

#include "src/vov/video/alcodec/lib_rtos/lib_rtos.h"
#include "src/vov/video/alcodec/lib_rtos/rtos_lock.h"

namespace {

using Clock = std::chrono::steady_clock;

void release(TFifo *pFifo)
{
	Rtos_DeleteSemaphore(pFifo->hSpaceSem);
	Rtos_DeleteEvent(pFifo->hOutputEvent);
	Rtos_DeleteMutex(pFifo->hMutex);
	Rtos_Free(pFifo->ElemBuffer);
	*pFifo = TFifo{};
}

// One deadline for the whole call: a reader woken for nothing waits only for what is left.
class WaitBudget {
public:
	explicit WaitBudget(uint32_t uWait)
	        : wait_(uWait), deadline_(Clock::now() + std::chrono::milliseconds(uWait))
	{}

	uint32_t remaining_ms() const
	{
		if (wait_ == AL_WAIT_FOREVER || wait_ == AL_NO_WAIT)
			return wait_;
		auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline_ - Clock::now())
		                    .count();
		return left > 0 ? uint32_t(left) : AL_NO_WAIT;
	}

private:
	uint32_t wait_;
	Clock::time_point deadline_;
};

// The caller holds the mutex and has seen an element queued.
void *take_element(TFifo *pFifo)
{
	void *pElem = pFifo->ElemBuffer[pFifo->iBufOutputIdx];
	pFifo->iBufOutputIdx = (pFifo->iBufOutputIdx + 1) % pFifo->iBufSize;
	--pFifo->iNumElem;
	return pElem;
}

} // namespace

extern "C" {

bool Fifo_Init(TFifo *pFifo, int32_t iMaxElem)
{
	*pFifo = TFifo{};
	if (iMaxElem < 1 || iMaxElem == std::numeric_limits<int32_t>::max())
		return false;
	pFifo->iBufSize = iMaxElem + 1;
	uint64_t zBytes = uint64_t(pFifo->iBufSize) * sizeof(void *);
	if (zBytes > std::numeric_limits<size_t>::max())
		return false;
	pFifo->ElemBuffer = static_cast<void **>(Rtos_Malloc(size_t(zBytes)));
	pFifo->hOutputEvent = Rtos_CreateEvent(false);
	pFifo->hSpaceSem = Rtos_CreateSemaphore(iMaxElem);
	pFifo->hMutex = Rtos_CreateMutex();
	if (!pFifo->ElemBuffer || !pFifo->hOutputEvent || !pFifo->hSpaceSem || !pFifo->hMutex) {
		release(pFifo);
		return false;
	}
	return true;
}

void Fifo_Deinit(TFifo *pFifo)
{
	release(pFifo);
}

bool Fifo_Queue(TFifo *pFifo, void *pElem, uint32_t uWait)
{
	if (!Rtos_GetSemaphore(pFifo->hSpaceSem, uWait))
		return false;
	{
		alcodec::RtosLock lock(pFifo->hMutex);
		pFifo->ElemBuffer[pFifo->iBufInputIdx] = pElem;
		pFifo->iBufInputIdx = (pFifo->iBufInputIdx + 1) % pFifo->iBufSize;
		++pFifo->iNumElem;
	}
	// Set outside the lock: a reader woken under it would block on the mutex at once.
	Rtos_SetEvent(pFifo->hOutputEvent);
	return true;
}

void *Fifo_Dequeue(TFifo *pFifo, uint32_t uWait)
{
	WaitBudget budget(uWait);
	void *pElem = nullptr;
	bool bTaken = false;
	bool bPassOn;
	{
		alcodec::RtosLock lock(pFifo->hMutex);
		while (pFifo->iNumElem == 0 && !pFifo->bDecommit) {
			Rtos_ReleaseMutex(pFifo->hMutex);
			bool bSignalled =
			        Rtos_WaitEvent(pFifo->hOutputEvent, budget.remaining_ms());
			Rtos_GetMutex(pFifo->hMutex);
			if (!bSignalled && pFifo->iNumElem == 0)
				return nullptr;
		}
		if (pFifo->iNumElem > 0) {
			pElem = take_element(pFifo);
			bTaken = true;
		}
		bPassOn = pFifo->iNumElem > 0 || pFifo->bDecommit;
	}
	if (bPassOn)
		Rtos_SetEvent(pFifo->hOutputEvent);
	if (bTaken)
		Rtos_ReleaseSemaphore(pFifo->hSpaceSem);
	return pElem;
}

void Fifo_Decommit(TFifo *pFifo)
{
	{
		alcodec::RtosLock lock(pFifo->hMutex);
		pFifo->bDecommit = 1;
	}
	Rtos_SetEvent(pFifo->hOutputEvent);
}

int32_t Fifo_GetMaxElements(TFifo *pFifo)
{
	alcodec::RtosLock lock(pFifo->hMutex);
	return pFifo->iBufSize - 1;
}
}
