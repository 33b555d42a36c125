/* The stream buffers of a channel waiting to be filled, in a double-ended queue: taken from the
 * front, given back to the front when a picture could not use them. */
#ifndef ZERCAM_ALCODEC_STREAM_MANAGER_H
#define ZERCAM_ALCODEC_STREAM_MANAGER_H

#include <stdbool.h>
#include <stdint.h>

#include "src/vov/video/alcodec/lib_rtos/lib_rtos.h"

#ifdef __cplusplus
extern "C" {
#endif

#define AL_STREAM_MNGR_SIZE 320

typedef struct {
	uint32_t uPhysAddr;
	uint8_t *pVirtAddr;
	uint32_t uSize;
	/* Where writing starts. */
	uint32_t uOffset;
	uintptr_t hHandle;
	uintptr_t uUser;
	void *pMeta;
	uint32_t uReserved;
} TStreamBufEntry;

typedef struct {
	TStreamBufEntry Entries[AL_STREAM_MNGR_SIZE];
	int32_t iRead;
	int32_t iCount;
	int32_t iCapacity;
	AL_Mutex Mutex;
} TStreamMngr;

/* 0 when the context cannot be allocated. */
int AL_StreamMngr_Init(TStreamMngr **ppCtx);
void AL_StreamMngr_Deinit(TStreamMngr *pCtx);
/* False when full or when an address is 0. */
bool AL_StreamMngr_AddBuffer(TStreamMngr *pCtx, const TStreamBufEntry *pEntry);
/* Back to the front, so that it is taken next; false when full. */
bool AL_StreamMngr_GiveBackBuffer(TStreamMngr *pCtx, const TStreamBufEntry *pEntry);
/* False when empty. */
bool AL_StreamMngr_GetBuffer(TStreamMngr *pCtx, TStreamBufEntry *pEntry);

#ifdef __cplusplus
}
#endif

#endif
