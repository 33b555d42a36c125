/* A small blocking FIFO of 32-bit words. Waits happen on its semaphores outside its mutex, so any
 * number of threads may queue and dequeue. The word 0 is what a timed-out dequeue answers, so it
 * should not be stored. */
#ifndef ZERCAM_ALCODEC_INT_FIFO_H
#define ZERCAM_ALCODEC_INT_FIFO_H

#include <stdbool.h>
#include <stdint.h>

#include "src/vov/video/alcodec/lib_rtos/lib_rtos.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct {
	/* Capacity + 1. */
	int32_t iSlotCount;
	int32_t iWriteIdx;
	int32_t iReadIdx;
	int32_t *pSlots;
	AL_Mutex hMutex;
	/* Counts the stored words. */
	AL_Semaphore hElements;
	/* Counts the free places. */
	AL_Semaphore hFreePlaces;
} TIntFifo;

/* Room for ICAPACITY words (at least 1); false when something cannot be had (nothing is left). */
bool IntFifo_Init(TIntFifo *pFifo, int32_t iCapacity);
void IntFifo_Deinit(TIntFifo *pFifo);
/* Time-outs in ms as the semaphore waits take them. False when no place frees up in time. */
bool IntFifo_Queue(TIntFifo *pFifo, int32_t iElem, uint32_t uWait);
/* The oldest word, or 0 when none arrives in time. */
int32_t IntFifo_Dequeue(TIntFifo *pFifo, uint32_t uWait);

#ifdef __cplusplus
}
#endif

#endif
