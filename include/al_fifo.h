/* The encoder library's bounded blocking queue of pointers, also used by the encoder front end for
 * queues of its own. Any number of threads may queue and dequeue. A decommit releases every waiting
 * reader: queued elements still come out in order, then each dequeue answers null at once. Null
 * cannot be told from an empty result, so it is never queued. */
#ifndef ZERCAM_AL_FIFO_H
#define ZERCAM_AL_FIFO_H

#include <stdbool.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Time-outs in milliseconds: 0 tries once, 0xFFFFFFFF (-1 converted) waits without limit. */
typedef struct AL_MutexObject *AL_Mutex;
typedef struct AL_SemaphoreObject *AL_Semaphore;
typedef struct AL_EventObject *AL_Event;

typedef struct {
	/* Capacity + 1. */
	int32_t iBufSize;
	int32_t iBufOutputIdx;
	int32_t iBufInputIdx;
	void **ElemBuffer;
	AL_Mutex hMutex;
	/* Set by each queued element and by the decommit. */
	AL_Event hOutputEvent;
	int32_t iNumElem;
	uint8_t bDecommit;
	/* Counts the free places. */
	AL_Semaphore hSpaceSem;
} TFifo;

/* Room for MAX_ELEM pointers (at least 1); false when something cannot be had (nothing is left). */
bool Fifo_Init(TFifo *pFifo, int32_t iMaxElem);
void Fifo_Deinit(TFifo *pFifo);
/* False when no place freed up in time. */
bool Fifo_Queue(TFifo *pFifo, void *pElem, uint32_t uWait);
/* The oldest element, or null on time-out or when the fifo is decommitted and empty. */
void *Fifo_Dequeue(TFifo *pFifo, uint32_t uWait);
void Fifo_Decommit(TFifo *pFifo);
int32_t Fifo_GetMaxElements(TFifo *pFifo);

#ifdef __cplusplus
}
#endif

#endif
