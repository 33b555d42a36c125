/* A block whose device address can be aligned: the allocation is larger by the alignment, and the
 * caller starts its use at the returned offset. */
#ifndef ZERCAM_ALCODEC_ALIGNED_ALLOC_H
#define ZERCAM_ALCODEC_ALIGNED_ALLOC_H

#include <stdint.h>

#include "src/vov/video/alcodec/lib_fpga/allocator.h"

#ifdef __cplusplus
extern "C" {
#endif

/* NULL when the block cannot be had; else *PALLOCATEDSIZE is the block's size and *POFFSET the
 * distance from its device address up to the next multiple of UALIGNMENT. */
AL_HANDLE AlignedAlloc(TAllocator *pAllocator, const char *pBufName, uint32_t uSize,
                       uint32_t uAlignment, uint32_t *pAllocatedSize, uint32_t *pOffset);

#ifdef __cplusplus
}
#endif

#endif
