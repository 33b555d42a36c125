/* One allocator block held with its addresses and size, as the encoder object keeps its own
 * buffers. */
#ifndef ZERCAM_ALCODEC_MEM_DESC_H
#define ZERCAM_ALCODEC_MEM_DESC_H

#include <stdbool.h>
#include <stddef.h>
#include <stdint.h>

#include "src/vov/video/alcodec/lib_fpga/allocator.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct {
	AL_VADDR pVirtualAddr;
	AL_PADDR uPhysicalAddr;
	uint32_t uSize;
	TAllocator *pAllocator;
	AL_HANDLE hAllocBuf;
} TMemDesc;

/* Clears every field; nothing for NULL. */
void MemDesc_Init(TMemDesc *pMD);
/* Through the named allocation where the allocator has one; false, with the descriptor
 * unchanged, when the block cannot be had. */
bool MemDesc_AllocNamed(TMemDesc *pMD, TAllocator *pAllocator, size_t zSize, const char *pName);
bool MemDesc_Alloc(TMemDesc *pMD, TAllocator *pAllocator, size_t zSize);
/* False when there is no block to free. */
bool MemDesc_Free(TMemDesc *pMD);

#ifdef __cplusplus
}
#endif

#endif
