/*
 * Keeps an ordered list of ids in storage the caller provides; lookups are linear and act on the
 * first match, as appending does not check for duplicates.
 */
#include "src/vov/video/alcodec/lib_buf_mngt/id_list.h"

#include <algorithm>

namespace {

int32_t index_of(const TIdList &list, int32_t iId)
{
	for (int32_t i = 0; i < list.iCount; i++)
		if (list.pIds[i] == iId)
			return i;
	return -1;
}

} // namespace

extern "C" {

void IdList_Init(TIdList *pList, int32_t *pStorage, int32_t iCapacity)
{
	*pList = {0, iCapacity, pStorage};
}

void IdList_Clear(TIdList *pList)
{
	pList->iCount = 0;
}

bool IdList_Append(TIdList *pList, int32_t iId)
{
	if (pList->iCount >= pList->iCapacity)
		return false;
	pList->pIds[pList->iCount++] = iId;
	return true;
}

bool IdList_Contains(const TIdList *pList, int32_t iId)
{
	return index_of(*pList, iId) >= 0;
}

void IdList_MoveToBack(TIdList *pList, int32_t iId)
{
	int32_t i = index_of(*pList, iId);
	if (i < 0)
		return;
	// Rotating left by one from i keeps the other ids in order: moving 1 in {3, 1, 2, 5} gives {3,
	// 2, 5, 1}.
	std::rotate(pList->pIds + i, pList->pIds + i + 1, pList->pIds + pList->iCount);
}

void IdList_Remove(TIdList *pList, int32_t iId)
{
	int32_t i = index_of(*pList, iId);
	if (i < 0)
		return;
	std::copy(pList->pIds + i + 1, pList->pIds + pList->iCount, pList->pIds + i);
	pList->iCount--;
}

void IdList_Reverse(TIdList *pList)
{
	std::reverse(pList->pIds, pList->pIds + pList->iCount);
}

void IdList_Copy(const TIdList *pSrc, TIdList *pDst)
{
	// Ids that do not fit are cut from the end; the destination keeps its own storage and
	// capacity.
	pDst->iCount = std::min(pSrc->iCount, pDst->iCapacity);
	std::copy(pSrc->pIds, pSrc->pIds + pDst->iCount, pDst->pIds);
}

} // extern "C"
