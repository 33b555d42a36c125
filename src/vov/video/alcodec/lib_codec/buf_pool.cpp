// All memory of a pool is had at initialisation: taking and returning buffers allocate nothing.
// The free list has a place for every buffer, so a return never waits.
#include "src/vov/video/alcodec/lib_codec/buf_pool.h"

#include <cstdint>
#include <cstdio>
#include <limits>

#include "src/vov/video/alcodec/lib_rtos/lib_rtos.h"
#include "src/vov/video/alcodec/lib_rtos/rtos_assert.h"

namespace {

void destroy_meta(TMetaData *pMeta)
{
	if (pMeta)
		pMeta->MetaDestroy(pMeta);
}

// The release callback of a pool's buffers ends here. It finds the pool through the pointer
// AL_sBufPool_AddBuf stored in the buffer.
void return_to_pool(TBuffer *pBuf)
{
	auto *pBufPool = static_cast<TBufPool *>(AL_Buffer_GetBufPool(pBuf));
	Fifo_Queue(&pBufPool->fifo, pBuf, AL_WAIT_FOREVER);
}

void AL_sBufPool_ReleaseBuf(TBuffer *pBuf)
{
	return_to_pool(pBuf);
}

void AL_sBufPool_ReleasePixMapBuf(TBuffer *pBuf)
{
	return_to_pool(pBuf);
}

// Destroys the clone with the buffer when it cannot be attached.
bool attach_clone(TBuffer *pBuf, TMetaData *pTemplate)
{
	TMetaData *pClone = pTemplate->MetaClone(pTemplate);
	if (!pClone)
		return false;
	if (AL_Buffer_AddMetaData(pBuf, pClone))
		return true;
	destroy_meta(pClone);
	return false;
}

// Gives the buffer its own clone of the pool's metadata template, if there is one. A buffer whose
// clone fails is destroyed here, as the pool does not know it yet.
TBuffer *make_buffer(TBufPool *pBufPool, const TBufPoolConfig &config)
{
	TBuffer *pBuf = AL_Buffer_Create_And_AllocateNamed(
	        pBufPool->pAllocator, config.zBufSize, config.bEmpty, nullptr,
	        AL_sBufPool_ReleaseBuf, config.debugName);
	if (pBuf && pBufPool->pMetaData && !attach_clone(pBuf, pBufPool->pMetaData)) {
		AL_Buffer_Destroy(pBuf);
		return nullptr;
	}
	return pBuf;
}

bool fail_pixmap_pool(TBufPool *pBufPool, const char *pMessage)
{
	std::printf("%s", pMessage);
	AL_BufPool_Deinit(pBufPool);
	return false;
}

} // namespace

extern "C" {

// Any mode other than AL_BUF_MODE_BLOCK means not waiting.
uint32_t AL_GetWaitMode(int eMode)
{
	return eMode == AL_BUF_MODE_BLOCK ? AL_WAIT_FOREVER : AL_NO_WAIT;
}

// Takes ownership of pMetaData even on failure: each failing path destroys it, directly or through
// AL_BufPool_Deinit. On success the pool is still empty, with uNumBuf at 0.
bool AL_sBufPool_InitStructure(TBufPool *pBufPool, TAllocator *pAllocator, uint32_t uNumBuf,
                               uint32_t zBufSize, TMetaData *pMetaData)
{
	if (!pBufPool) {
		destroy_meta(pMetaData);
		return false;
	}
	*pBufPool = TBufPool{};
	// Stored before the first check that can fail, so that AL_BufPool_Deinit destroys it.
	pBufPool->pMetaData = pMetaData;
	if (!pAllocator) {
		AL_BufPool_Deinit(pBufPool);
		return false;
	}
	if (uNumBuf > uint32_t(std::numeric_limits<int32_t>::max()) ||
	    !Fifo_Init(&pBufPool->fifo, int32_t(uNumBuf))) {
		AL_BufPool_Deinit(pBufPool);
		return false;
	}
	pBufPool->pAllocator = pAllocator;
	pBufPool->zBufSize = zBufSize;
	// Computed in 64 bits because the product can exceed a 32-bit size_t: 0x40000000 pointers of 4
	// bytes need 0x100000000 bytes. In that case pPool stays null and the call fails below.
	uint64_t zBytes = uint64_t(uNumBuf) * sizeof(TBuffer *);
	if (zBytes <= std::numeric_limits<size_t>::max())
		pBufPool->pPool = static_cast<TBuffer **>(Rtos_Malloc(size_t(zBytes)));
	if (!pBufPool->pPool) {
		AL_BufPool_Deinit(pBufPool);
		return false;
	}
	return true;
}

// From here the pool owns the buffer and AL_BufPool_Deinit destroys it. A null buffer gives false,
// so a creation result can be passed in unchecked.
bool AL_sBufPool_AddBuf(TBufPool *pBufPool, TBuffer *pBuf)
{
	if (!pBuf)
		return false;
	AL_Assert(pBufPool->uNumBuf < uint32_t(Fifo_GetMaxElements(&pBufPool->fifo)));
	AL_Buffer_SetBufPool(pBuf, pBufPool);
	pBufPool->pPool[pBufPool->uNumBuf++] = pBuf;
	Fifo_Queue(&pBufPool->fifo, pBuf, AL_WAIT_FOREVER);
	return true;
}

bool AL_BufPool_Init(TBufPool *pBufPool, TAllocator *pAllocator, TBufPoolConfig *pConfig)
{
	if (!AL_sBufPool_InitStructure(pBufPool, pAllocator, pConfig->uNumBuf, pConfig->zBufSize,
	                               pConfig->pMetaData))
		return false;
	// uNumBuf counts the buffers added so far, so after a failure AL_BufPool_Deinit destroys
	// exactly those.
	while (pBufPool->uNumBuf < pConfig->uNumBuf) {
		if (!AL_sBufPool_AddBuf(pBufPool, make_buffer(pBufPool, *pConfig))) {
			AL_BufPool_Deinit(pBufPool);
			return false;
		}
	}
	return true;
}

bool AL_PixMapBufPool_Init(TBufPool *pBufPool, TAllocator *pAllocator,
                           TPixMapBufPoolConfig *pConfig)
{
	if (!AL_sBufPool_InitStructure(pBufPool, pAllocator, pConfig->uNumBuf, pConfig->zBufSize,
	                               nullptr)) {
		std::printf("AL_sBufPool_InitStructure failed\n");
		return false;
	}
	for (uint32_t i = 0; i < pConfig->uNumBuf; ++i) {
		TBuffer *pBuf = AL_PixMapBuffer_Create(
		        pAllocator, AL_sBufPool_ReleasePixMapBuf,
		        TDimension{pConfig->iWidth, pConfig->iHeight}, pConfig->uFourCC);
		if (!pBuf)
			return fail_pixmap_pool(pBufPool, "AL_PixMapBuffer_Create failed\n");
		if (!AL_PixMapBuffer_Allocate_And_AddPlanes(
		            pBuf, pConfig->zBufSize, pConfig->bEmpty, nullptr, pConfig->tPlanesDesc,
		            pConfig->iNbPlanes, "PixMapBuf")) {
			// Not in pPool yet, so AL_BufPool_Deinit would miss it.
			AL_Buffer_Destroy(pBuf);
			return fail_pixmap_pool(pBufPool,
			                        "AL_PixMapBuffer_Allocate_And_AddPlanes failed\n");
		}
		if (!AL_sBufPool_AddBuf(pBufPool, pBuf)) {
			std::printf("AL_sBufPool_AddBuf pPixMapBufPool %d failed\n",
			            int(pBufPool->uNumBuf));
			AL_BufPool_Deinit(pBufPool);
			return false;
		}
	}
	return true;
}

// Also cleans up partly built pools. It destroys every buffer in pPool whether or not it is in the
// free list, so users must have returned theirs before.
void AL_BufPool_Deinit(TBufPool *pBufPool)
{
	for (uint32_t i = 0; i < pBufPool->uNumBuf; ++i) {
		AL_Buffer_Destroy(pBufPool->pPool[i]);
		pBufPool->pPool[i] = nullptr;
	}
	destroy_meta(pBufPool->pMetaData);
	Fifo_Deinit(&pBufPool->fifo);
	Rtos_Free(pBufPool->pPool);
	*pBufPool = TBufPool{};
}

TBuffer *AL_BufPool_GetBuffer(TBufPool *pBufPool, int eMode)
{
	auto *pBuf = static_cast<TBuffer *>(Fifo_Dequeue(&pBufPool->fifo, AL_GetWaitMode(eMode)));
	// The reference belongs to the caller. Without a buffer, null is passed on.
	if (pBuf)
		AL_Buffer_Ref(pBuf);
	return pBuf;
}

// Clones the metadata into each buffer; pMetaData itself stays with the caller. On failure the
// buffers already handled keep their clones.
bool AL_BufPool_AddMetaData(TBufPool *pBufPool, TMetaData *pMetaData)
{
	for (uint32_t i = 0; i < pBufPool->uNumBuf; ++i) {
		if (!attach_clone(pBufPool->pPool[i], pMetaData))
			return false;
	}
	return true;
}

void AL_BufPool_Decommit(TBufPool *pBufPool)
{
	Fifo_Decommit(&pBufPool->fifo);
}

// Stores the pointers as given, so debugName must stay valid until AL_BufPool_Init has run. That
// call also takes over pMetaData, so a configuration with metadata serves for one pool.
void AL_BufPoolConfig_Init(TBufPoolConfig *pConfig, const char *debugName, TMetaData *pMetaData,
                           uint32_t zBufSize, uint32_t uNumBuf, uint8_t bEmpty)
{
	*pConfig = TBufPoolConfig{uNumBuf, zBufSize, debugName, pMetaData, bEmpty};
}
}
