/*
 * Tracks each source by its arrival number through three sets: ahead on arrival, ready once
 * promoted, used while its picture is being coded. The sets hold pointers into the shared Slots
 * array, so moving a source copies no record. Promotion follows arrival order through uNextOrder,
 * while ready sources may be used and ended in any order. The AL_SrcReorder functions lock Mutex
 * around their work; the SourceVector functions and the local helpers rely on the caller for that.
 */
#include "src/vov/video/alcodec/lib_buf_mngt/src_reorder.h"

#include <cstddef>
#include <initializer_list>

#include "src/vov/video/alcodec/lib_rtos/rtos_assert.h"
#include "src/vov/video/alcodec/lib_rtos/rtos_lock.h"

#if UINTPTR_MAX == 0xFFFFFFFFu
// Checked on 32-bit targets alone, because the records contain pointers and their layout changes
// with pointer size.
static_assert(offsetof(TSourceRecord, tRequest) == 72, "the command starts at byte 72");
static_assert(sizeof(TSourceRecord) <= 200, "a source slot holds 200 bytes");
#endif

namespace {

using alcodec::RtosLock;

// Numbers 38 apart share an entry: 2 and 40 both map to 2. Entries do not store the full number,
// so a lookup for 40 also finds 2 while that source is still held.
uint32_t entry_of(uint32_t uSrcOrder)
{
	return uSrcOrder % AL_SRC_REORDER_SIZE;
}

bool ends_stream(const TSourceRecord &src)
{
	return src.tAddrs.uPhysAddrY == 0;
}

// A source is in one set at a time, so the order of the search does not affect the result. Null
// means it never arrived or has ended.
TSourceVector *holder(TSrcReorder &ctx, uint32_t uSrcOrder)
{
	for (TSourceVector *pVector : {&ctx.aheadSources, &ctx.readySources, &ctx.usedSources})
		if (SourceVector_IsIn(pVector, uSrcOrder))
			return pVector;
	return nullptr;
}

void move(TSourceVector &from, TSourceVector &to, uint32_t uSrcOrder)
{
	// The pointer must be read before the removal, which clears it.
	TSourceRecord *pSrc = SourceVector_Get(&from, uSrcOrder);
	SourceVector_Remove(&from, uSrcOrder);
	SourceVector_Add(&to, uSrcOrder, pSrc);
}

} // namespace

extern "C" {

void SourceVector_Init(TSourceVector *pVector)
{
	*pVector = TSourceVector{};
}

bool SourceVector_Add(TSourceVector *pVector, uint32_t uSrcOrder, TSourceRecord *pSrc)
{
	auto &entry = pVector->Entries[entry_of(uSrcOrder)];
	if (entry.bPresent)
		return false;
	entry.pSrc = pSrc;
	entry.bPresent = 1;
	return true;
}

void SourceVector_Remove(TSourceVector *pVector, uint32_t uSrcOrder)
{
	auto &entry = pVector->Entries[entry_of(uSrcOrder)];
	entry.pSrc = nullptr;
	entry.bPresent = 0;
}

TSourceRecord *SourceVector_Get(TSourceVector *pVector, uint32_t uSrcOrder)
{
	return pVector->Entries[entry_of(uSrcOrder)].pSrc;
}

bool SourceVector_IsIn(const TSourceVector *pVector, uint32_t uSrcOrder)
{
	return pVector->Entries[entry_of(uSrcOrder)].bPresent;
}

int SourceVector_Size(const TSourceVector *pVector)
{
	int iSize = 0;
	for (const auto &entry : pVector->Entries)
		iSize += entry.bPresent ? 1 : 0;
	return iSize;
}

bool AL_SrcReorder_Init(TSrcReorder *pCtx)
{
	SourceVector_Init(&pCtx->aheadSources);
	SourceVector_Init(&pCtx->readySources);
	SourceVector_Init(&pCtx->usedSources);
	pCtx->aheadCount = 0;
	pCtx->uNextOrder = 0;
	pCtx->Mutex = Rtos_CreateMutex();
	return pCtx->Mutex != nullptr;
}

void AL_SrcReorder_Deinit(TSrcReorder *pCtx)
{
	AL_Assert(pCtx);
	Rtos_DeleteMutex(pCtx->Mutex);
	pCtx->Mutex = nullptr;
}

// The new source takes number aheadCount. Its entry must be free in all three sets, since they
// share one slot per entry; a source not yet ended thus blocks the number 38 places later.
void AL_SrcReorder_AddSrcBuffer(TSrcReorder *pCtx, const TSourceRecord *pSrc)
{
	RtosLock lock(pCtx->Mutex);
	AL_Assert(!SourceVector_IsIn(&pCtx->aheadSources, pCtx->aheadCount));
	AL_Assert(!SourceVector_IsIn(&pCtx->readySources, pCtx->aheadCount));
	AL_Assert(!SourceVector_IsIn(&pCtx->usedSources, pCtx->aheadCount));
	TSourceRecord &slot = pCtx->Slots[entry_of(pCtx->aheadCount)];
	// A null source becomes a zeroed record, whose luma address of 0 is what ends_stream looks
	// for.
	slot = pSrc ? *pSrc : TSourceRecord{};
	SourceVector_Add(&pCtx->aheadSources, pCtx->aheadCount, &slot);
	pCtx->aheadCount++;
}

// The returned command lies in the slot itself, so it stays usable after the lock is released,
// until the source has ended and the slot is filled again. An end marker is not promoted and
// uNextOrder stays on it, so later calls keep returning null.
TEncRequestInfo *AL_SrcReorder_PromoteNext(TSrcReorder *pCtx)
{
	RtosLock lock(pCtx->Mutex);
	uint32_t uOrder = pCtx->uNextOrder;
	if (!SourceVector_IsIn(&pCtx->aheadSources, uOrder))
		return nullptr;
	TSourceRecord *pSrc = SourceVector_Get(&pCtx->aheadSources, uOrder);
	if (ends_stream(*pSrc))
		return nullptr;
	move(pCtx->aheadSources, pCtx->readySources, uOrder);
	pCtx->uNextOrder++;
	return &pSrc->tRequest;
}

// True once the sources before the marker have been promoted; they may still be ready or in use.
bool AL_SrcReorder_IsEndOfStream(TSrcReorder *pCtx)
{
	RtosLock lock(pCtx->Mutex);
	uint32_t uOrder = pCtx->uNextOrder;
	return SourceVector_IsIn(&pCtx->aheadSources, uOrder) &&
	       ends_stream(*SourceVector_Get(&pCtx->aheadSources, uOrder));
}

int AL_SrcReorder_GetReadyCount(TSrcReorder *pCtx)
{
	RtosLock lock(pCtx->Mutex);
	return SourceVector_Size(&pCtx->readySources);
}

bool AL_SrcReorder_IsSrcReady(TSrcReorder *pCtx, uint32_t uSrcOrder)
{
	RtosLock lock(pCtx->Mutex);
	return SourceVector_IsIn(&pCtx->readySources, uSrcOrder);
}

TSourceRecord *AL_SrcReorder_GetSrcBuffer(TSrcReorder *pCtx, uint32_t uSrcOrder)
{
	RtosLock lock(pCtx->Mutex);
	TSourceVector *pVector = holder(*pCtx, uSrcOrder);
	return pVector ? SourceVector_Get(pVector, uSrcOrder) : nullptr;
}

TEncRequestInfo *AL_SrcReorder_GetReadyCommand(TSrcReorder *pCtx, uint32_t uSrcOrder)
{
	RtosLock lock(pCtx->Mutex);
	AL_Assert(SourceVector_IsIn(&pCtx->readySources, uSrcOrder));
	return &SourceVector_Get(&pCtx->readySources, uSrcOrder)->tRequest;
}

void AL_SrcReorder_MarkSrcBufferAsUsed(TSrcReorder *pCtx, uint32_t uSrcOrder)
{
	RtosLock lock(pCtx->Mutex);
	AL_Assert(SourceVector_IsIn(&pCtx->readySources, uSrcOrder));
	move(pCtx->readySources, pCtx->usedSources, uSrcOrder);
}

void AL_SrcReorder_Cancel(TSrcReorder *pCtx, uint32_t uSrcOrder)
{
	RtosLock lock(pCtx->Mutex);
	AL_Assert(SourceVector_IsIn(&pCtx->usedSources, uSrcOrder));
	move(pCtx->usedSources, pCtx->readySources, uSrcOrder);
}

// Accepts a source in any of the sets, so one that was never used can be ended too. This frees its
// entry for the number 38 places later.
void AL_SrcReorder_EndSrcBuffer(TSrcReorder *pCtx, uint32_t uSrcOrder)
{
	RtosLock lock(pCtx->Mutex);
	TSourceVector *pVector = holder(*pCtx, uSrcOrder);
	AL_Assert(pVector);
	SourceVector_Remove(pVector, uSrcOrder);
}

} // extern "C"
