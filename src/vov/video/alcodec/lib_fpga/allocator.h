/* Where the encoder library's memory comes from. Buffer code holds a TAllocator and calls through
 * its table, so it never knows whether the memory is contiguous device memory, a memory pool, the
 * heap or the caller's own. Slots 0 and 5 to 8 may be null; users test them before a call. */
#ifndef ZERCAM_ALCODEC_ALLOCATOR_H
#define ZERCAM_ALCODEC_ALLOCATOR_H

#include <stdbool.h>
#include <stddef.h>
#include <stdint.h>

#include "al_buffer.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef void *AL_HANDLE;
typedef uint8_t *AL_VADDR;
/* Device addresses are 32-bit on every build. */
typedef uint32_t AL_PADDR;

typedef struct {
	bool (*pfnDestroy)(TAllocator *pAllocator);
	AL_HANDLE (*pfnAlloc)(TAllocator *pAllocator, size_t zSize);
	/* Accepts a null handle. */
	bool (*pfnFree)(TAllocator *pAllocator, AL_HANDLE hBuf);
	/* 0 for a null handle. */
	AL_VADDR (*pfnGetVirtualAddr)(TAllocator *pAllocator, AL_HANDLE hBuf);
	AL_PADDR (*pfnGetPhysicalAddr)(TAllocator *pAllocator, AL_HANDLE hBuf);
	/* The name becomes the allocation's owner name. */
	AL_HANDLE (*pfnAllocNamed)(TAllocator *pAllocator, size_t zSize, const char *pBufName);
	/* A handle without memory, which memory is attached to later with SetExtraMemory. */
	AL_HANDLE (*pfnAllocEmpty)(TAllocator *pAllocator, size_t zSize, const char *pBufName);
	bool (*pfnFreeEmpty)(TAllocator *pAllocator, AL_HANDLE hBuf);
	bool (*pfnSetExtraMemory)(TAllocator *pAllocator, AL_HANDLE hBuf, AL_VADDR pVirtualAddr,
	                          AL_PADDR uPhysicalAddr, size_t zSize);
} AL_AllocatorVtable;

struct AL_t_Allocator {
	const AL_AllocatorVtable *vtable;
};

#ifdef __cplusplus
}
#endif

#endif
