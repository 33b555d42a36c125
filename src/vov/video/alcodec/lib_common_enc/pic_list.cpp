/*
 * Searches small lists of keyed entries and manages slots that can be empty, shared or flagged.
 * The searches walk the entries in use from one end and return the first match, so list order
 * decides between duplicate keys. Absent keys give fixed values: -1, 2 or 7.
 */
#include "src/vov/video/alcodec/lib_common_enc/pic_list.h"

#include <algorithm>
#include <cstdlib>

namespace {

constexpr int32_t kEmptyType = 2;

// The entries in use; counts beyond the arrays are cut to them.
int count(const TPicList &list)
{
	// Summed in 64 bits so that two large counts cannot overflow; a negative sum becomes 0
	// entries.
	int64_t n = int64_t(list.c0) + list.c1;
	return int(std::clamp<int64_t>(n, 0, AL_PIC_LIST_SIZE));
}

int first_with_key(const TPicList &list, int32_t iKey)
{
	for (int i = 0; i < count(list); i++)
		if (list.iKey[i] == iKey)
			return i;
	return -1;
}

} // namespace

extern "C" {

int PicList_FindFirstType1(const TPicList *pList)
{
	for (int i = 0; i < count(*pList); i++)
		if (pList->iA[i] == 1)
			return pList->iKey[i];
	return -1;
}

bool PicList_HasKeyWithA(const TPicList *pList, int32_t iKey, int32_t iValue)
{
	// Searches from the back, so the last entry with the key decides, whereas PicList_GetA takes
	// the first.
	for (int i = count(*pList) - 1; i >= 0; i--)
		if (pList->iKey[i] == iKey)
			return pList->iA[i] == iValue;
	return false;
}

int32_t PicList_GetA(const TPicList *pList, int32_t iKey)
{
	int i = first_with_key(*pList, iKey);
	return i < 0 ? 2 : pList->iA[i];
}

int32_t PicList_GetB(const TPicList *pList, int32_t iKey)
{
	int i = first_with_key(*pList, iKey);
	return i < 0 ? 7 : pList->iB[i];
}

int32_t PicList_Closest(const TPicList *pList, int32_t iX)
{
	int32_t iBest = -1;
	int64_t iBestDistance = 0;
	for (int i = 0; i < count(*pList); i++) {
		// Widened before subtracting, because two 32-bit keys can differ by more than 32 bits
		// hold.
		int64_t iDistance = std::llabs(int64_t(pList->iKey[i]) - iX);
		if (iBest < 0 || iDistance < iBestDistance) {
			iBest = i;
			iBestDistance = iDistance;
		}
	}
	return iBest < 0 ? -1 : pList->iKey[iBest];
}

int32_t PicList_FirstBelow(const TPicList *pList, int32_t iX)
{
	for (int i = 0; i < count(*pList); i++)
		if (pList->iKey[i] < iX)
			return pList->iKey[i];
	return -1;
}

int32_t PicList_LastAbove(const TPicList *pList, int32_t iX)
{
	for (int i = count(*pList) - 1; i >= 0; i--)
		if (pList->iKey[i] > iX)
			return pList->iKey[i];
	return -1;
}

void PicList_Reset(TPicSlot pSlots[AL_NUM_PIC_SLOTS], int32_t pCounters[3])
{
	std::fill(pCounters, pCounters + 3, 0);
	for (int i = 0; i < AL_NUM_PIC_SLOTS; i++)
		PicSlot_Reset(&pSlots[i]);
}

void PicSlot_Reset(TPicSlot *pSlot)
{
	// bFlag keeps its value; only the type and number mark the slot empty.
	pSlot->iType = kEmptyType;
	pSlot->iNumber = -1;
}

void PicSlots_Share(const TPicSlot *pOwner, TPicSlot pPair[2])
{
	if (pOwner->bFlag)
		return;
	TPicSlot *pTo = nullptr;
	const TPicSlot *pFrom = nullptr;
	if (pPair[0].iType == kEmptyType) {
		pTo = &pPair[0];
		pFrom = &pPair[1];
	} else if (pPair[1].iType == kEmptyType) {
		pTo = &pPair[1];
		pFrom = &pPair[0];
	} else {
		return;
	}
	// With both slots empty the first copies the second and stays of type 2.
	pTo->iType = pFrom->iType;
	pTo->iNumber = pFrom->iNumber;
}

void PicSlot_SetFlag(int iValue, TPicSlot *pSlot)
{
	pSlot->bFlag = iValue != 0;
}
}
