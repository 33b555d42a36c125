/* The intermediate buffers of a channel: per picture, the lambda table (EP1), the stream-size
 * table of its slices, the EP2 tables and, for AVC on several cores, the data passed from the
 * first to the second stage. Every area starts on a 32-byte physical boundary. */
#ifndef ZERCAM_ALCODEC_INTERM_MANAGER_H
#define ZERCAM_ALCODEC_INTERM_MANAGER_H

#include <stdbool.h>
#include <stdint.h>

#include "al_enc_settings.h"
#include "src/vov/video/alcodec/lib_rtos/lib_rtos.h"

#ifdef __cplusplus
extern "C" {
#endif

#define AL_INTERM_MNGR_SIZE 18

typedef struct {
	uint32_t uPhysAddr;
	uint8_t *pVirtAddr;
} TIntermBuffer;

typedef struct {
	TIntermBuffer Buffers[AL_INTERM_MNGR_SIZE];
	TIntermBuffer *pFree[AL_INTERM_MNGR_SIZE];
	int32_t iHead;
	/* Free buffers in the ring. */
	int32_t iSize;
	/* Buffers registered. */
	int32_t iCapacity;
	uint32_t uCompDataSize;
	uint32_t uCompMapSize;
	uint32_t uSliceTableSize;
	uint32_t uEP1Size;
	uint32_t uEP2Size;
	AL_Mutex Mutex;
} TIntermMngr;

int AL_IntermMngr_Init(TIntermMngr *pCtx, const TEncChanParam *pChParam);
void AL_IntermMngr_Deinit(TIntermMngr *pCtx);
uint32_t AL_IntermMngr_GetBufferSize(const TIntermMngr *pCtx);
/* False when 18 are registered. */
bool AL_IntermMngr_AddBuffer(TIntermMngr *pCtx, uint32_t uPhysAddr, uint8_t *pVirtAddr);
/* Null when none is free. */
TIntermBuffer *AL_IntermMngr_GetBuffer(TIntermMngr *pCtx);
void AL_IntermMngr_ReleaseBuffer(TIntermMngr *pCtx, TIntermBuffer *pBuf);
/* Taken next. */
void AL_IntermMngr_ReleaseBufferBack(TIntermMngr *pCtx, TIntermBuffer *pBuf);
uint32_t GetSubBufLocation(const TIntermBuffer *pBuf, uint32_t uOffset, uint8_t **pVirtAddr);
uint32_t AL_IntermMngr_GetEP1Location(const TIntermMngr *pCtx, const TIntermBuffer *pBuf,
                                      uint8_t **pVirtAddr);
uint8_t *AL_IntermMngr_GetEP1VirtAddr(const TIntermMngr *pCtx, const TIntermBuffer *pBuf);
uint32_t AL_IntermMngr_GetSliceTableLocation(const TIntermMngr *pCtx, const TIntermBuffer *pBuf,
                                             uint8_t **pVirtAddr);
uint32_t AL_IntermMngr_GetEP2Location(const TIntermMngr *pCtx, const TIntermBuffer *pBuf,
                                      uint8_t **pVirtAddr);
uint32_t AL_IntermMngr_GetCompMapLocation(const TIntermMngr *pCtx, const TIntermBuffer *pBuf,
                                          uint8_t **pVirtAddr);
uint32_t AL_IntermMngr_GetCompDataLocation(const TIntermMngr *pCtx, const TIntermBuffer *pBuf,
                                           uint8_t **pVirtAddr);

#ifdef __cplusplus
}
#endif

#endif
