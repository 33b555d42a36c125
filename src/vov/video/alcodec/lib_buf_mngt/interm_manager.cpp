/*
 * Sizes and hands out a channel's intermediate buffers, each one block of memory split into areas
 * at fixed offsets. Init computes the area sizes from the channel settings, so it must come before
 * asking for the buffer size or taking a buffer. Registered buffers move through a mutex-guarded
 * ring of free pointers: the head is taken, and a buffer returns at the tail or, to be reused
 * first, at the head. The location functions turn a buffer and an area into physical and virtual
 * addresses.
 */
#include "src/vov/video/alcodec/lib_buf_mngt/interm_manager.h"

#include "src/vov/video/alcodec/lib_common/buf_common.h"
#include "src/vov/video/alcodec/lib_common_enc/enc_buffers.h"
#include "src/vov/video/alcodec/lib_rtos/rtos_assert.h"
#include "src/vov/video/alcodec/lib_rtos/rtos_lock.h"

namespace {

using alcodec::RtosLock;

constexpr uint32_t kAreaAlign = 32;

// Each area is rounded up so that the next one starts on the boundary too.
uint32_t area(uint64_t uSize)
{
	// A size of 33 becomes 64, while 64 stays 64. The 64-bit sum lets the assert see a result too
	// large for the 32-bit return.
	uint64_t uAligned = (uSize + kAreaAlign - 1) / kAreaAlign * kAreaAlign;
	AL_Assert(uAligned <= UINT32_MAX);
	return uint32_t(uAligned);
}

// The areas lie in the order EP1, slice table, EP2, compression map, compression data. Each offset
// adds the size of the area before it, so a change to one size moves all later areas.
uint32_t slice_table_offset(const TIntermMngr &ctx)
{
	return ctx.uEP1Size;
}

uint32_t ep2_offset(const TIntermMngr &ctx)
{
	return slice_table_offset(ctx) + ctx.uSliceTableSize;
}

uint32_t comp_map_offset(const TIntermMngr &ctx)
{
	return ep2_offset(ctx) + ctx.uEP2Size;
}

uint32_t comp_data_offset(const TIntermMngr &ctx)
{
	return comp_map_offset(ctx) + ctx.uCompMapSize;
}

} // namespace

extern "C" {

int AL_IntermMngr_Init(TIntermMngr *pCtx, const TEncChanParam *pChParam)
{
	*pCtx = TIntermMngr{};
	uint32_t uCodec = AL_GET_CODEC(pChParam->eProfile);
	int iWidth = pChParam->uEncWidth;
	int iHeight = pChParam->uEncHeight;
	int iNumCore = pChParam->uNumCore ? pChParam->uNumCore : 1;
	int iLcuSize = 1 << pChParam->uMaxCuSize;
	pCtx->uEP1Size = area(AL_GetAllocSizeEP1());
	// With a slice size set, the table is sized from the picture dimensions; otherwise from the
	// LCU rows, rounded up: a height of 1080 with 16-pixel LCUs gives (1080 + 15) / 16 = 68.
	if (pChParam->uSliceSize)
		pCtx->uSliceTableSize = area(AL_GetAllocSize_SliceLcus(
		        iWidth, iHeight, pChParam->uNumSlices, iNumCore, pChParam->uMaxCuSize));
	else
		pCtx->uSliceTableSize = area(AL_GetAllocSize_SliceRows(
		        (iHeight + iLcuSize - 1) / iLcuSize, pChParam->uNumSlices, iNumCore));
	pCtx->uEP2Size = area(AL_GetAllocSizeEP2(iWidth, iHeight, uCodec));
	// In other cases both sizes stay 0, and the two offsets fall at the end of the buffer.
	if (uCodec == AL_CODEC_AVC && iNumCore >= 2) {
		AL_EChromaMode eChroma = AL_EChromaMode(AL_GET_CHROMA_MODE(pChParam->ePicFormat));
		uint8_t uBitDepth = uint8_t(AL_GET_BITDEPTH_LUMA(pChParam->ePicFormat));
		pCtx->uCompMapSize =
		        area(AL_GetAllocSize_CompMap(iWidth, iHeight, iLcuSize, iNumCore, true));
		pCtx->uCompDataSize = area(AL_GetAllocSize_CompData(iWidth, iHeight, iLcuSize,
		                                                    uBitDepth, eChroma, true));
	}
	pCtx->Mutex = Rtos_CreateMutex();
	return pCtx->Mutex ? 1 : 0;
}

// Does not free the memory of registered buffers.
void AL_IntermMngr_Deinit(TIntermMngr *pCtx)
{
	pCtx->iCapacity = 0;
	Rtos_DeleteMutex(pCtx->Mutex);
	pCtx->Mutex = nullptr;
}

uint32_t AL_IntermMngr_GetBufferSize(const TIntermMngr *pCtx)
{
	return comp_data_offset(*pCtx) + pCtx->uCompDataSize;
}

// The memory must hold AL_IntermMngr_GetBufferSize bytes, as taking the buffer cleans up to that
// length.
bool AL_IntermMngr_AddBuffer(TIntermMngr *pCtx, uint32_t uPhysAddr, uint8_t *pVirtAddr)
{
	RtosLock lock(pCtx->Mutex);
	if (pCtx->iCapacity >= AL_INTERM_MNGR_SIZE)
		return false;
	TIntermBuffer *pBuf = &pCtx->Buffers[pCtx->iCapacity++];
	*pBuf = {uPhysAddr, pVirtAddr};
	// The tail follows from head and count: head 16 with 3 free buffers writes slot 19 % 18 = 1.
	pCtx->pFree[(pCtx->iHead + pCtx->iSize) % AL_INTERM_MNGR_SIZE] = pBuf;
	pCtx->iSize++;
	return true;
}

TIntermBuffer *AL_IntermMngr_GetBuffer(TIntermMngr *pCtx)
{
	TIntermBuffer *pBuf;
	{
		// The lock covers only the ring. Once out of it, the buffer can be cleaned without holding
		// up other callers.
		RtosLock lock(pCtx->Mutex);
		if (pCtx->iSize == 0)
			return nullptr;
		pBuf = pCtx->pFree[pCtx->iHead];
		pCtx->iHead = (pCtx->iHead + 1) % AL_INTERM_MNGR_SIZE;
		pCtx->iSize--;
	}
	// EP1 is left out of the cleanup, so it keeps whatever an earlier use wrote there.
	uint32_t uEP1 = pCtx->uEP1Size;
	AL_CleanupMemory(pBuf->pVirtAddr + uEP1, AL_IntermMngr_GetBufferSize(pCtx) - uEP1);
	return pBuf;
}

void AL_IntermMngr_ReleaseBuffer(TIntermMngr *pCtx, TIntermBuffer *pBuf)
{
	RtosLock lock(pCtx->Mutex);
	AL_Assert(pCtx->iSize < pCtx->iCapacity);
	pCtx->pFree[(pCtx->iHead + pCtx->iSize) % AL_INTERM_MNGR_SIZE] = pBuf;
	pCtx->iSize++;
}

void AL_IntermMngr_ReleaseBufferBack(TIntermMngr *pCtx, TIntermBuffer *pBuf)
{
	RtosLock lock(pCtx->Mutex);
	AL_Assert(pCtx->iSize < pCtx->iCapacity);
	// Adding the ring size first keeps the result from going negative: head 0 steps back to 17.
	pCtx->iHead = (pCtx->iHead + AL_INTERM_MNGR_SIZE - 1) % AL_INTERM_MNGR_SIZE;
	pCtx->pFree[pCtx->iHead] = pBuf;
	pCtx->iSize++;
}

uint32_t GetSubBufLocation(const TIntermBuffer *pBuf, uint32_t uOffset, uint8_t **pVirtAddr)
{
	uint32_t pAddr = pBuf->uPhysAddr + uOffset;
	// Area sizes are multiples of 32, so for the offsets used here this comes down to the
	// alignment of the buffer's own physical address.
	AL_Assert((pAddr % 32) == 0);
	if (pVirtAddr)
		*pVirtAddr = pBuf->pVirtAddr + uOffset;
	return pAddr;
}

uint32_t AL_IntermMngr_GetEP1Location(const TIntermMngr *, const TIntermBuffer *pBuf,
                                      uint8_t **pVirtAddr)
{
	return GetSubBufLocation(pBuf, 0, pVirtAddr);
}

uint8_t *AL_IntermMngr_GetEP1VirtAddr(const TIntermMngr *pCtx, const TIntermBuffer *pBuf)
{
	uint8_t *pVirtAddr;
	AL_IntermMngr_GetEP1Location(pCtx, pBuf, &pVirtAddr);
	return pVirtAddr;
}

uint32_t AL_IntermMngr_GetSliceTableLocation(const TIntermMngr *pCtx, const TIntermBuffer *pBuf,
                                             uint8_t **pVirtAddr)
{
	return GetSubBufLocation(pBuf, slice_table_offset(*pCtx), pVirtAddr);
}

uint32_t AL_IntermMngr_GetEP2Location(const TIntermMngr *pCtx, const TIntermBuffer *pBuf,
                                      uint8_t **pVirtAddr)
{
	return GetSubBufLocation(pBuf, ep2_offset(*pCtx), pVirtAddr);
}

uint32_t AL_IntermMngr_GetCompMapLocation(const TIntermMngr *pCtx, const TIntermBuffer *pBuf,
                                          uint8_t **pVirtAddr)
{
	return GetSubBufLocation(pBuf, comp_map_offset(*pCtx), pVirtAddr);
}

uint32_t AL_IntermMngr_GetCompDataLocation(const TIntermMngr *pCtx, const TIntermBuffer *pBuf,
                                           uint8_t **pVirtAddr)
{
	return GetSubBufLocation(pBuf, comp_data_offset(*pCtx), pVirtAddr);
}

} // extern "C"
