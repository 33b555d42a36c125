/* The whole buffer interface of the library; the encoder front end's part is in al_buffer.h.
 * A chunk index is a signed 8-bit value: negative or not below the chunk count is out of range. */
#ifndef ZERCAM_ALCODEC_BUFFER_API_H
#define ZERCAM_ALCODEC_BUFFER_API_H

#include "al_buffer.h"
#include "src/vov/video/alcodec/lib_fpga/allocator.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Reference count 0, no chunk, no metadata; NULL when the block or its mutex cannot be had. */
TBuffer *AL_Buffer_Create(TAllocator *pAllocator, PFN_RefCount_CallBack pCallBack);
/* HBUF becomes chunk 0; a non-zero size with a null handle gives NULL. */
TBuffer *AL_Buffer_CreateWithChunk(TAllocator *pAllocator, AL_HANDLE hBuf, uint32_t zSize,
                                   uint8_t bEmpty, void *pChunkUser,
                                   PFN_RefCount_CallBack pCallBack);
/* With BEMPTY the chunk is a record without memory from the allocator's AllocEmpty; an allocator
 * without it gives NULL. */
TBuffer *AL_Buffer_Create_And_AllocateNamed(TAllocator *pAllocator, uint32_t zSize, uint8_t bEmpty,
                                            void *pChunkUser, PFN_RefCount_CallBack pCallBack,
                                            const char *pName);
TBuffer *AL_Buffer_Create_And_Allocate(TAllocator *pAllocator, uint32_t zSize, uint8_t bEmpty,
                                       void *pChunkUser, PFN_RefCount_CallBack pCallBack);
/* The memory stays the caller's. */
TBuffer *AL_Buffer_WrapData(uint8_t *pData, uint32_t zSize, uint8_t bEmpty, void *pChunkUser,
                            PFN_RefCount_CallBack pCallBack);
/* The new chunk's index, or -1 (three chunks already, or no memory). */
int8_t AL_Buffer_AllocateChunkNamed(TBuffer *pBuf, uint32_t zSize, uint8_t bEmpty, void *pChunkUser,
                                    const char *pName);
int8_t AL_Buffer_AddChunk(TBuffer *pBuf, AL_HANDLE hBuf, uint32_t zSize, uint8_t bEmpty,
                          void *pChunkUser);
/* The reference count must be 0. Destroys the metadata records and frees every chunk. */
void AL_Buffer_Destroy(TBuffer *pBuf);

uint8_t *AL_Buffer_GetDataChunk(TBuffer const *pBuf, int8_t iChunkIdx);
AL_PADDR AL_Buffer_GetPhysicalAddressChunk(TBuffer const *pBuf, int8_t iChunkIdx);
AL_PADDR AL_Buffer_GetPhysicalAddress(TBuffer const *pBuf);
uint32_t AL_Buffer_GetSizeChunk(TBuffer const *pBuf, int8_t iChunkIdx);
/* Fills every chunk that has memory over its whole size. */
void AL_Buffer_MemSet(TBuffer const *pBuf, int iVal);

/* The new count. */
int32_t AL_Buffer_Ref(TBuffer *pBuf);
/* At the drop to 0 the release callback runs; the buffer itself stays. */
void AL_Buffer_Unref(TBuffer *pBuf);
void AL_Buffer_SetBufPool(TBuffer *pBuf, void *pBufPool);
void *AL_Buffer_GetBufPool(TBuffer const *pBuf);

/* The buffer owns the record from then on; false (list unchanged) on a shortage. */
bool AL_Buffer_AddMetaData(TBuffer *pBuf, TMetaData *pMeta);
/* The caller owns the record again; false when it is not on the list. */
bool AL_Buffer_RemoveMetaData(TBuffer *pBuf, TMetaData *pMeta);

#ifdef __cplusplus
}
#endif

#endif
