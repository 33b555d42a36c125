/* The encoder library's memory over the media SDK's contiguous memory: one DMA allocator for the
 * process, one allocator per memory pool, and the cache maintenance of that memory. */
#ifndef ZERCAM_ALCODEC_BOARD_MIPS_H
#define ZERCAM_ALCODEC_BOARD_MIPS_H

#include <stddef.h>

#include "src/vov/video/alcodec/lib_fpga/allocator.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Cache directions of AL_Board_FlushCache. */
#define AL_CACHE_WRITE_BACK 1
#define AL_CACHE_INVALIDATE 2

/* The process's DMA allocator, never null; the device path is not used. */
TAllocator *createDmaAllocator(const char *pDeviceName);
/* The DMA allocator lives as long as the process: this does nothing. */
void destroyDmaAllocator(TAllocator *pAllocator);

/* The allocator of memory pool IPOOLID, made on the first request and owned by the pool; the DMA
 * allocator when there is no such pool. */
TAllocator *AL_Pool_GetAllocator(int iPoolId);
/* The pool id of a pool allocator; -1 for the DMA allocator and for any other allocator. */
int AL_Pool_GetPoolId(TAllocator *pAllocator);
/* The pool's release callback for the allocator record it holds. */
void AL_Pool_DestroyAllocator(void *pRecord);

/* 0 when the CPU cache lines of the range were written back (AL_CACHE_WRITE_BACK) or dropped
 * (AL_CACHE_INVALIDATE); -1 otherwise. */
int AL_Board_FlushCache(AL_VADDR pVirtAddr, size_t zSize, int iDirection);

#ifdef __cplusplus
}
#endif

#endif
