// The channel manager's rings over its frame requests: queues of pointers, the slot ring requests
// are taken from, and the holder of one record. Their owner's lock guards them.
#pragma once

#include <cstdint>

namespace alcodec {

// Empty when read equals write, so capacity - 1 entries at most.
template <typename T>
struct FrameQueue {
	T **pEntries;
	int32_t iRead;
	int32_t iWrite;
	int32_t iCapacity;
};

template <typename T>
void FrameQueue_Init(FrameQueue<T> *pQueue, T **pStorage, int32_t iCapacity)
{
	*pQueue = {pStorage, 0, 0, iCapacity};
	for (int32_t i = 0; i < iCapacity; i++)
		pStorage[i] = nullptr;
}

template <typename T>
bool FrameQueue_IsEmpty(const FrameQueue<T> *pQueue)
{
	return pQueue->iRead == pQueue->iWrite;
}

// False when full: the entry is not queued.
template <typename T>
bool FrameQueue_Push(FrameQueue<T> *pQueue, T *pEntry)
{
	int32_t iNext = (pQueue->iWrite + 1) % pQueue->iCapacity;
	if (iNext == pQueue->iRead)
		return false;
	pQueue->pEntries[pQueue->iWrite] = pEntry;
	pQueue->iWrite = iNext;
	return true;
}

template <typename T>
T *FrameQueue_Pop(FrameQueue<T> *pQueue)
{
	if (FrameQueue_IsEmpty(pQueue))
		return nullptr;
	T *pEntry = pQueue->pEntries[pQueue->iRead];
	pQueue->iRead = (pQueue->iRead + 1) % pQueue->iCapacity;
	return pEntry;
}

template <typename T>
T *FrameQueue_Front(const FrameQueue<T> *pQueue)
{
	return FrameQueue_IsEmpty(pQueue) ? nullptr : pQueue->pEntries[pQueue->iRead];
}

template <typename T>
T *FrameQueue_At(const FrameQueue<T> *pQueue, int32_t i)
{
	return pQueue->pEntries[(pQueue->iRead + i) % pQueue->iCapacity];
}

constexpr int32_t kFrameReqPoolSize = 19;

template <typename T>
struct FrameReqPool {
	T Slots[kFrameReqPoolSize];
	int32_t iNext;
};

template <typename T>
T *FrameReqPool_GetNext(FrameReqPool<T> *pPool)
{
	T *pSlot = &pPool->Slots[pPool->iNext];
	pPool->iNext = (pPool->iNext + 1) % kFrameReqPoolSize;
	return pSlot;
}

template <typename T>
void FrameReqPool_Reset(FrameReqPool<T> *pPool)
{
	pPool->iNext = 0;
}

template <typename T>
struct RecordHolder {
	T Record;
	int32_t iIndex;
};

template <typename T>
T *RecordHolder_Take(RecordHolder<T> *pHolder)
{
	T *pRecord = &pHolder->Record;
	pHolder->iIndex = 0;
	return pRecord;
}

template <typename T>
void RecordHolder_Reset(RecordHolder<T> *pHolder)
{
	pHolder->iIndex = 0;
}

} // namespace alcodec
