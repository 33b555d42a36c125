/* A counted list of small ids (channels, cores) whose owner sizes the array; rotating choices move
 * the chosen id to the back. */
#ifndef ZERCAM_ALCODEC_ID_LIST_H
#define ZERCAM_ALCODEC_ID_LIST_H

#include <stdbool.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct {
	int32_t iCount;
	/* Room for iCapacity ids. */
	int32_t iCapacity;
	int32_t *pIds;
} TIdList;

void IdList_Init(TIdList *pList, int32_t *pStorage, int32_t iCapacity);
void IdList_Clear(TIdList *pList);
/* False when full. */
bool IdList_Append(TIdList *pList, int32_t iId);
bool IdList_Contains(const TIdList *pList, int32_t iId);
/* An id not in the list leaves it unchanged. */
void IdList_MoveToBack(TIdList *pList, int32_t iId);
void IdList_Remove(TIdList *pList, int32_t iId);
void IdList_Reverse(TIdList *pList);
/* Up to the destination's capacity. */
void IdList_Copy(const TIdList *pSrc, TIdList *pDst);

#ifdef __cplusplus
}
#endif

#endif
