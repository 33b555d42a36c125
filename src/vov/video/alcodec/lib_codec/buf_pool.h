/* A fixed set of buffers made through one allocator. A buffer taken from the pool comes back by
 * itself when its last reference is dropped: the pool installs its own release callback. */
#ifndef ZERCAM_ALCODEC_BUF_POOL_H
#define ZERCAM_ALCODEC_BUF_POOL_H

#include <stdbool.h>
#include <stdint.h>

#include "al_fifo.h"
#include "src/vov/video/alcodec/lib_common/buffer_api.h"
#include "src/vov/video/alcodec/lib_common/pixmap_buffer.h"

#ifdef __cplusplus
extern "C" {
#endif

#define AL_PIXMAP_POOL_MAX_PLANES 8

typedef struct {
	uint32_t uNumBuf;
	uint32_t zBufSize;
	/* Names the allocations. */
	const char *debugName;
	/* Each buffer gets a clone; may be null. */
	TMetaData *pMetaData;
	/* Buffers without memory. */
	uint8_t bEmpty;
} TBufPoolConfig;

typedef struct {
	uint32_t uNumBuf;
	const char *debugName;
	int32_t iWidth;
	int32_t iHeight;
	uint32_t uFourCC;
	uint8_t bEmpty;
	TPlaneDescription tPlanesDesc[AL_PIXMAP_POOL_MAX_PLANES];
	int32_t iNbPlanes;
	/* Sum of the plane sizes. */
	uint32_t zBufSize;
} TPixMapBufPoolConfig;

typedef struct {
	TAllocator *pAllocator;
	TBuffer **pPool;
	/* Buffers added so far. */
	uint32_t uNumBuf;
	uint32_t zBufSize;
	/* Owned by the pool. */
	TMetaData *pMetaData;
	/* The free buffers. */
	TFifo fifo;
} TBufPool;

/* Buffer modes of AL_BufPool_GetBuffer. */
#define AL_BUF_MODE_BLOCK 0
#define AL_BUF_MODE_NONBLOCK 1

/* The pool owns PMETADATA from this call on, whatever the result. False for a null pool or
 * allocator, no buffer, or a shortage. */
bool AL_sBufPool_InitStructure(TBufPool *pBufPool, TAllocator *pAllocator, uint32_t uNumBuf,
                               uint32_t zBufSize, TMetaData *pMetaData);
bool AL_sBufPool_AddBuf(TBufPool *pBufPool, TBuffer *pBuf);
/* Creates every buffer; false leaves the pool empty (its template destroyed). */
bool AL_BufPool_Init(TBufPool *pBufPool, TAllocator *pAllocator, TBufPoolConfig *pConfig);
bool AL_PixMapBufPool_Init(TBufPool *pBufPool, TAllocator *pAllocator,
                           TPixMapBufPoolConfig *pConfig);
void AL_BufPool_Deinit(TBufPool *pBufPool);
/* A free buffer with one reference added, or null. Mode 0 waits without limit; any other mode
 * does not wait. */
TBuffer *AL_BufPool_GetBuffer(TBufPool *pBufPool, int eMode);
/* Attaches a clone of PMETADATA to every buffer; false at the first failure. */
bool AL_BufPool_AddMetaData(TBufPool *pBufPool, TMetaData *pMetaData);
/* Releases every caller waiting for a buffer. */
void AL_BufPool_Decommit(TBufPool *pBufPool);
void AL_BufPoolConfig_Init(TBufPoolConfig *pConfig, const char *debugName, TMetaData *pMetaData,
                           uint32_t zBufSize, uint32_t uNumBuf, uint8_t bEmpty);
uint32_t AL_GetWaitMode(int eMode);

#ifdef __cplusplus
}
#endif

#endif
