/* The encoder library's only way to the operating system: memory, time, locks, signals, threads,
 * device files, atomic counters and cache maintenance. The handles are opaque pointers to objects
 * that only this layer looks into. */
#ifndef ZERCAM_ALCODEC_LIB_RTOS_H
#define ZERCAM_ALCODEC_LIB_RTOS_H

#include <stdbool.h>
#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Time-outs in milliseconds: 0 tries once, AL_WAIT_FOREVER waits without limit. */
#define AL_NO_WAIT 0u
#define AL_WAIT_FOREVER 0xFFFFFFFFu

typedef struct AL_MutexObject *AL_Mutex;
typedef struct AL_SemaphoreObject *AL_Semaphore;
typedef struct AL_EventObject *AL_Event;
typedef struct AL_ThreadObject *AL_Thread;

void *Rtos_Malloc(size_t zSize);
void Rtos_Free(void *pMem);
void *Rtos_Memcpy(void *pDst, const void *pSrc, size_t zSize);
void *Rtos_Memmove(void *pDst, const void *pSrc, size_t zSize);
void *Rtos_Memset(void *pDst, int iVal, size_t zSize);
int Rtos_Memcmp(const void *pBuf1, const void *pBuf2, size_t zSize);
int64_t Rtos_GetTime(void);
void Rtos_Sleep(uint32_t uMillisecs);

AL_Mutex Rtos_CreateMutex(void);
void Rtos_DeleteMutex(AL_Mutex Mutex);
bool Rtos_GetMutex(AL_Mutex Mutex);
bool Rtos_ReleaseMutex(AL_Mutex Mutex);

AL_Semaphore Rtos_CreateSemaphore(int iInitialCount);
void Rtos_DeleteSemaphore(AL_Semaphore Semaphore);
bool Rtos_GetSemaphore(AL_Semaphore Semaphore, uint32_t uWait);
bool Rtos_ReleaseSemaphore(AL_Semaphore Semaphore);

AL_Event Rtos_CreateEvent(bool bInitialState);
void Rtos_DeleteEvent(AL_Event Event);
bool Rtos_WaitEvent(AL_Event Event, uint32_t uWait);
bool Rtos_SetEvent(AL_Event Event);

int32_t Rtos_AtomicIncrement(int32_t *iVal);
int32_t Rtos_AtomicDecrement(int32_t *iVal);

/* Null when the thread could not be started. */
AL_Thread Rtos_CreateThread(void *(*pFunc)(void *pParam), void *pParam);
void Rtos_SetCurrentThreadName(const char *pThreadName);
bool Rtos_JoinThread(AL_Thread Thread);
void Rtos_DeleteThread(AL_Thread Thread);

/* -1 when the device cannot be opened. */
int Rtos_DriverOpen(const char *pDriverName);
int Rtos_DriverClose(int iDesc);
int Rtos_DriverIoctl(int iDesc, unsigned long ulCmd, void *pParam);
/* Flags: AL_POLL_PRI, AL_POLL_IN, AL_POLL_OUT, AL_POLL_ERR. */
int Rtos_DriverPoll(int iDesc, int iTimeoutMs, unsigned long ulFlags);

/* Cache maintenance of memory the encoder hardware shares: write the range back before the
 * hardware reads it, drop it after the hardware wrote it. False when the range was not handled. */
bool Rtos_FlushCacheMemory(void *pMem, size_t zSize);
bool Rtos_InvalidateCacheMemory(void *pMem, size_t zSize);

#define AL_POLL_PRI 1ul
#define AL_POLL_IN 2ul
#define AL_POLL_OUT 4ul
#define AL_POLL_ERR 8ul

#ifdef __cplusplus
}
#endif

#endif
