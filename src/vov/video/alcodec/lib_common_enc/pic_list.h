/* The picture lists and slots of the GOP managers: how they are stored, searched and combined.
 * The meaning of the attributes is the GOP managers'. */
#ifndef ZERCAM_ALCODEC_PIC_LIST_H
#define ZERCAM_ALCODEC_PIC_LIST_H

#include <stdbool.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define AL_PIC_LIST_SIZE 32
#define AL_NUM_PIC_SLOTS 5

/* c0 + c1 entries of three parallel arrays. */
typedef struct {
	int32_t c0;
	int32_t c1;
	int32_t iKey[AL_PIC_LIST_SIZE];
	int32_t iA[AL_PIC_LIST_SIZE];
	int32_t iB[AL_PIC_LIST_SIZE];
} TPicList;

typedef struct {
	int32_t iType;
	int32_t iNumber;
	uint8_t bFlag;
} TPicSlot;

int PicList_FindFirstType1(const TPicList *pList);
bool PicList_HasKeyWithA(const TPicList *pList, int32_t iKey, int32_t iValue);
/* 2 for an absent key. */
int32_t PicList_GetA(const TPicList *pList, int32_t iKey);
/* 7 for an absent key. */
int32_t PicList_GetB(const TPicList *pList, int32_t iKey);
/* The key nearest to IX, the first in list order on a tie; -1 for an empty list. */
int32_t PicList_Closest(const TPicList *pList, int32_t iX);
int32_t PicList_FirstBelow(const TPicList *pList, int32_t iX);
/* Searching from the last entry back. */
int32_t PicList_LastAbove(const TPicList *pList, int32_t iX);

/* The five slots {type 2, number -1} and the three counters 0. */
void PicList_Reset(TPicSlot pSlots[AL_NUM_PIC_SLOTS], int32_t pCounters[3]);
void PicSlot_Reset(TPicSlot *pSlot);
/* Unless the owner's flag is set, a pair's slot of type 2 takes the other's values. */
void PicSlots_Share(const TPicSlot *pOwner, TPicSlot pPair[2]);
void PicSlot_SetFlag(int iValue, TPicSlot *pSlot);

#ifdef __cplusplus
}
#endif

#endif
