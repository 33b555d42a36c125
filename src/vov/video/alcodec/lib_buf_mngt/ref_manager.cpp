/*
 * Hands out frame buffers by id and counts their holders: an id leaves the free ring with one
 * reference and goes back when its last reference is released. AL_RefMngr_Init must come first,
 * since it computes the size AL_RefMngr_AddBuffer checks and gives the decoded-picture buffer the
 * callbacks by which it takes, releases and outputs ids. An output picture enters the RecOut ring,
 * from which AL_RefMngr_GetNextRecPicture takes it once AL_RefMngr_MarkAsReady has set its flag.
 * Mutex guards both rings and the flags, while the reference counts change atomically.
 */
#include "src/vov/video/alcodec/lib_buf_mngt/ref_manager.h"

#include <cstdio>

#include "src/vov/video/alcodec/lib_common/pixmap_meta.h"
#include "src/vov/video/alcodec/lib_common_enc/enc_buffers.h"
#include "src/vov/video/alcodec/lib_common_enc/enc_rec_buffer.h"
#include "src/vov/video/alcodec/lib_rtos/rtos_assert.h"
#include "src/vov/video/alcodec/lib_rtos/rtos_lock.h"

namespace {

using alcodec::RtosLock;

// Ids are indices into Buffers and State, dense from 0 to iNumFrm - 1, so after AL_RefMngr_Deinit
// sets iNumFrm to 0 no id passes.
bool is_registered(const TRefMngrCtx &ctx, uint8_t uBufId)
{
	return uBufId != uNUL && uBufId < ctx.iNumFrm;
}

TRefBufState &state(TRefMngrCtx &ctx, uint8_t uBufId)
{
	AL_Assert(is_registered(ctx, uBufId));
	return ctx.State[uBufId];
}

// uNUL is accepted and ignored, so callers may pass on an id that was never assigned. The count
// must be positive afterwards; anything else means it had gone below zero before.
void AL_sRefMngr_IncrementBufID(TRefMngrCtx &ctx, uint8_t uBufId)
{
	if (uBufId == uNUL)
		return;
	int32_t iRefCount = Rtos_AtomicIncrement(&state(ctx, uBufId).iRefCount);
	AL_Assert(iRefCount > 0);
}

// Returns 0 for uNUL and 1 otherwise, whether or not the buffer became free. The holder that
// brings the count to 0 queues the id, so an id enters the free ring once per use.
int AL_sRefMngr_ReleaseBufId(TRefMngrCtx &ctx, uint8_t uBufId)
{
	if (uBufId == uNUL)
		return 0;
	int32_t iRefCount = Rtos_AtomicDecrement(&state(ctx, uBufId).iRefCount);
	AL_Assert(iRefCount >= 0);
	if (iRefCount == 0) {
		RtosLock lock(ctx.Mutex);
		// The tail is derived from head and count: with capacity 5, iFreeRead 3 and 4 free ids,
		// the id goes to (3 + 4) % 5 = 2.
		ctx.FreeIds[(ctx.iFreeRead + ctx.iNumFree) % ctx.iFreeCapacity] = uBufId;
		ctx.iNumFree++;
	}
	return 1;
}

void dpb_increment(void *pUser, uint8_t uBufId)
{
	AL_sRefMngr_IncrementBufID(*static_cast<TRefMngrCtx *>(pUser), uBufId);
}

void dpb_release(void *pUser, uint8_t uBufId)
{
	AL_sRefMngr_ReleaseBufId(*static_cast<TRefMngrCtx *>(pUser), uBufId);
}

// A skipped picture shares its reference's id, so more pictures than buffers may wait; only a
// full ring drops one.
void AL_sRefMngr_OutputBufPtr(void *pUser, uint8_t uBufId, uint32_t uOutputTag, int32_t iPOC)
{
	TRefMngrCtx &ctx = *static_cast<TRefMngrCtx *>(pUser);
	if (!ctx.bRecOutEnabled)
		return;
	RtosLock lock(ctx.Mutex);
	if (ctx.iNumRecOut >= AL_REF_MNGR_NUM_BUF) {
		std::fprintf(stderr, "Reconstructed picture %d dropped: output ring full\n",
		             int(iPOC));
		return;
	}
	// The ring holds its own reference, so the buffer cannot be reused while the picture waits,
	// even if the decoded-picture buffer lets go of it. It is taken after the full check, so a
	// dropped picture leaves no reference behind.
	AL_sRefMngr_IncrementBufID(ctx, uBufId);
	TRecOutEntry &entry = ctx.RecOut[(ctx.iRecOutRead + ctx.iNumRecOut) % AL_REF_MNGR_NUM_BUF];
	entry = {uBufId, uint8_t(uOutputTag), iPOC};
	ctx.iNumRecOut++;
}

// Works from the size stored with the buffer, not the context's current one, so a picture made
// before AL_RefMngr_SetRecResolution keeps its own layout.
uint32_t plane_offset(const TRefMngrCtx &ctx, const TRefBuffer &buffer, int32_t ePlaneId,
                      int32_t *pPitch = nullptr)
{
	TPlaneDescription desc{ePlaneId, 0, 0, 0};
	AL_EncRecBuffer_FillPlaneDesc(&desc, buffer.iWidth, buffer.iHeight, ctx.eChromaMode,
	                              ctx.uBitDepth, ctx.bIsAvc);
	if (pPitch)
		*pPitch = desc.iPitch;
	return uint32_t(desc.iOffset);
}

// The motion-vector area starts uRecSize bytes into the frame buffer, right after the
// reconstruction; the AL_MV_WORD_* constants index the result in 32-bit words. The id must be
// registered, as nothing is checked here.
const int32_t *mv_words(const TRefMngrCtx &ctx, uint8_t uBufId)
{
	return reinterpret_cast<const int32_t *>(ctx.Buffers[uBufId].pVirtAddr + ctx.uRecSize);
}

} // namespace

extern "C" {

// Returns 1 on success and 0 when the mutex cannot be created. The context's address is handed to
// the decoded-picture buffer as callback argument, so the context must not be moved or copied
// elsewhere afterwards.
int AL_RefMngr_Init(TRefMngrCtx *pCtx, const TEncChanParam *pChParam, int32_t iMaxRef,
                    int32_t iBufLimit)
{
	if (!pCtx || !pChParam)
		alcodec::assert_failed("pCtx && pChParam", __FILE__, __LINE__, __func__);
	TRefMngrCtx &ctx = *pCtx;
	ctx = TRefMngrCtx{};
	uint32_t uCodec = AL_GET_CODEC(pChParam->eProfile);
	ctx.iWidth = pChParam->uEncWidth;
	ctx.iHeight = pChParam->uEncHeight;
	ctx.eChromaMode = AL_EChromaMode(AL_GET_CHROMA_MODE(pChParam->ePicFormat));
	ctx.uBitDepth = uint8_t(AL_GET_BITDEPTH_LUMA(pChParam->ePicFormat));
	ctx.bCompressed = (pChParam->eEncOptions >> 5) & 1;
	ctx.bIsAvc = uCodec == AL_CODEC_AVC;
	ctx.uRecSize = GetRasterFrameSize(ctx.iWidth, ctx.iHeight, ctx.uBitDepth, ctx.eChromaMode,
	                                  ctx.bCompressed);
	ctx.uMvSize = AL_GetAllocSize_MV(ctx.iWidth, ctx.iHeight, pChParam->uMaxCuSize, uCodec);
	// One allocation holds both parts: the reconstruction first, then the motion vectors at offset
	// uRecSize.
	ctx.uFrameBufSize = ctx.uRecSize + ctx.uMvSize;
	AL_DPB_Init(&ctx.tDpb, int32_t(uCodec), iBufLimit, iMaxRef, pChParam->iLayerID, pCtx,
	            dpb_increment, dpb_release, AL_sRefMngr_OutputBufPtr);
	ctx.Mutex = Rtos_CreateMutex();
	return ctx.Mutex ? 1 : 0;
}

// The decoded-picture buffer goes first, while the counts, free ring and mutex its release
// callback uses still exist. The frame memory and its handles are not freed here; they stay with
// whoever added them.
void AL_RefMngr_Deinit(TRefMngrCtx *pCtx)
{
	AL_DPB_Deinit(&pCtx->tDpb);
	pCtx->iNumFrm = 0;
	pCtx->iNumFree = 0;
	pCtx->iFreeRead = 0;
	pCtx->iFreeCapacity = 0;
	Rtos_DeleteMutex(pCtx->Mutex);
	pCtx->Mutex = nullptr;
}

uint32_t AL_RefMngr_GetFrameBufferSize(const TRefMngrCtx *pCtx)
{
	return pCtx->uFrameBufSize;
}

uint32_t AL_RefMngr_GetMvBufferSize(const TRefMngrCtx *pCtx)
{
	return pCtx->uMvSize;
}

void AL_RefMngr_EnableRecOut(TRefMngrCtx *pCtx)
{
	pCtx->bRecOutEnabled = 1;
}

// Refuses a buffer beyond the AL_REF_MNGR_NUM_BUF places or smaller than reconstruction plus
// motion vectors. An accepted one gets the next index as its id and is free at once.
bool AL_RefMngr_AddBuffer(TRefMngrCtx *pCtx, uint32_t uPhysAddr, uint8_t *pVirtAddr, uint32_t uSize,
                          uintptr_t hHandle0, uintptr_t hHandle1)
{
	RtosLock lock(pCtx->Mutex);
	if (pCtx->iNumFrm >= AL_REF_MNGR_NUM_BUF || uSize < pCtx->uFrameBufSize)
		return false;
	uint8_t uBufId = uint8_t(pCtx->iNumFrm);
	pCtx->Buffers[uBufId] = {
	        uPhysAddr, pVirtAddr, {hHandle0, hHandle1}, pCtx->iWidth, pCtx->iHeight};
	pCtx->State[uBufId] = {0, 0};
	pCtx->iNumFrm++;
	// Capacity grows before it serves as modulus, which also keeps the first call from dividing by
	// zero. The slot fits the ring while iFreeRead is 0, as it is before the first
	// AL_RefMngr_GetNewBufID: with two ids queued, the third goes to (0 + 2) % 3 = 2.
	pCtx->iFreeCapacity++;
	pCtx->FreeIds[(pCtx->iFreeRead + pCtx->iNumFree) % pCtx->iFreeCapacity] = uBufId;
	pCtx->iNumFree++;
	return true;
}

// Takes the id that has been free longest and returns it holding one reference, which the caller
// must release.
uint8_t AL_RefMngr_GetNewBufID(TRefMngrCtx *pCtx)
{
	RtosLock lock(pCtx->Mutex);
	if (pCtx->iNumFree <= 0)
		return uNUL;
	uint8_t uBufId = pCtx->FreeIds[pCtx->iFreeRead];
	pCtx->iFreeRead = (pCtx->iFreeRead + 1) % pCtx->iFreeCapacity;
	pCtx->iNumFree--;
	TRefBufState &s = state(*pCtx, uBufId);
	AL_sRefMngr_IncrementBufID(*pCtx, uBufId);
	AL_Assert(s.iRefCount == 1);
	// Clears the ready flag of the previous picture; otherwise AL_RefMngr_GetNextRecPicture could
	// hand out this buffer before its new content is written.
	s.uFlags = 0;
	pCtx->Buffers[uBufId].iWidth = pCtx->iWidth;
	pCtx->Buffers[uBufId].iHeight = pCtx->iHeight;
	return uBufId;
}

void AL_RefMngr_IncrementBufID(TRefMngrCtx *pCtx, uint8_t uBufId)
{
	AL_sRefMngr_IncrementBufID(*pCtx, uBufId);
}

void AL_RefMngr_ReleaseBufID(TRefMngrCtx *pCtx, uint8_t uBufId)
{
	AL_sRefMngr_ReleaseBufId(*pCtx, uBufId);
}

void AL_RefMngr_ReleaseRecPicture(TRefMngrCtx *pCtx, uint8_t uBufId)
{
	AL_sRefMngr_ReleaseBufId(*pCtx, uBufId);
}

// The flag shares a byte with the buffer's other flags, so it is set under the lock. It stays set
// until the id is handed out again.
bool AL_RefMngr_MarkAsReady(TRefMngrCtx *pCtx, uint8_t uBufId)
{
	if (uBufId == uNUL)
		return false;
	RtosLock lock(pCtx->Mutex);
	state(*pCtx, uBufId).uFlags |= AL_REF_MNGR_REC_READY;
	return true;
}

int AL_RefMngr_StorePicture(TRefMngrCtx *pCtx, const TPictureInfo *pPict, uint8_t uBufId)
{
	return AL_DPB_Insert(&pCtx->tDpb, pPict, uBufId);
}

int AL_RefMngr_GetAvailRef(TRefMngrCtx *pCtx, const TPictureInfo *pPict, TAvailRefs *pAvailRef)
{
	return AL_DPB_GetAvailRef(&pCtx->tDpb, pPict, pAvailRef);
}

int AL_RefMngr_UpdateDPB(TRefMngrCtx *pCtx, const TRefPicSet *pRefSet)
{
	return AL_DPB_HEVC_ApplyRefSet(&pCtx->tDpb, pRefSet);
}

uint8_t AL_RefMngr_GetRefBufIdFromPOC(TRefMngrCtx *pCtx, int32_t iPOC)
{
	return AL_DPB_GetBufIdFromPOC(&pCtx->tDpb, iPOC);
}

// Fills the picture's reference lists and describes its collocated picture. The decoded-picture
// buffer writes the list POCs straight into the header of pMvArea, where a later picture that uses
// this one as collocated can read them. For a codec other than AVC and HEVC both lists stay empty.
void AL_RefMngr_GetRefInfo(TRefMngrCtx *pCtx, uint32_t eProfile, const TPictureInfo *pPict,
                           TPictureRefs *pRefs, int32_t *pMvArea)
{
	pRefs->bRefPicListModifL0 = 0;
	pRefs->bRefPicListModifL1 = 0;
	TRefListOut l0{pRefs->tL0Cmd, pMvArea + AL_MV_WORD_L0_POCS, 0};
	TRefListOut l1{pRefs->tL1Cmd, pMvArea + AL_MV_WORD_L1_POCS, 0};
	TRefInfo info{};
	info.pL0 = &l0;
	info.pL1 = &l1;
	info.tL0.uBufId = info.tL1.uBufId = info.tCol.uBufId = uNUL;
	uint32_t uCodec = AL_GET_CODEC(eProfile);
	if (uCodec == AL_CODEC_HEVC)
		AL_DPB_HEVC_GetRefInfo(&pCtx->tDpb, pPict, pRefs, &info,
		                       pPict->eType != AL_PICT_TYPE_I);
	else if (uCodec == AL_CODEC_AVC)
		AL_DPB_AVC_GetRefInfo(&pCtx->tDpb, pPict, pRefs, &info);
	pRefs->uNumRefIdxL0 = uint8_t(l0.iNumRef);
	pRefs->uNumRefIdxL1 = uint8_t(l1.iNumRef);
	pRefs->uRefIdxL0 = info.tL0.uIdx;
	pRefs->uRefIdxL1 = info.tL1.uIdx;
	TRefPicEntry &col = pRefs->RefPic[AL_REF_ENTRY_COL];
	col.iPOC = info.tCol.iPOC;

	// The collocated picture's own reference POCs come from the header of its motion-vector area,
	// so its buffer must still be in the decoded-picture buffer. Intra pictures and unknown POCs
	// get -1 for both.
	uint8_t uColId = AL_DPB_GetBufIdFromPOC(&pCtx->tDpb, col.iPOC);
	if (pPict->eType != AL_PICT_TYPE_I && is_registered(*pCtx, uColId)) {
		col.iColRefPOC[0] = mv_words(*pCtx, uColId)[AL_MV_WORD_OWN_L0_REF];
		col.iColRefPOC[1] = mv_words(*pCtx, uColId)[AL_MV_WORD_OWN_L1_REF];
	} else {
		col.iColRefPOC[0] = col.iColRefPOC[1] = -1;
	}
	pRefs->bColL1RefLongTerm = AL_DPB_IsLongTermPOC(&pCtx->tDpb, col.iColRefPOC[1]) == 1;
	pRefs->bColL0RefLongTerm = AL_DPB_IsLongTermPOC(&pCtx->tDpb, col.iColRefPOC[0]) == 1;
	// Tells whether the collocated picture's L0 reference is also in the current L0 list: with
	// POCs 8 and 4 in the list, a reference to 4 gives true and one to 0 gives false.
	bool bInL0 = false;
	for (int i = 0; i < l0.iNumRef && i < AL_DPB_POC_TABLE_SIZE; i++)
		bInL0 |= pMvArea[AL_MV_WORD_L0_POCS + i] == col.iColRefPOC[0];
	pRefs->bColL0RefInL0 = bInL0;
	pRefs->bRemoveLongTerm = 0;
}

bool AL_RefMngr_Flush(TRefMngrCtx *pCtx)
{
	RtosLock lock(pCtx->Mutex);
	// The second argument is the room left in the output ring: with 3 pictures waiting it is 20 -
	// 3 = 17.
	AL_DPB_Flush(&pCtx->tDpb, AL_REF_MNGR_NUM_BUF - pCtx->iNumRecOut);
	return pCtx->iNumRecOut > 0;
}

// Looks at the oldest entry alone. If that one is not ready the result is false even when later
// ones are, which keeps output order. The ring's reference passes to the caller, who gives it back
// with AL_RefMngr_ReleaseRecPicture.
bool AL_RefMngr_GetNextRecPicture(TRefMngrCtx *pCtx, TRecPicture *pRecPic)
{
	RtosLock lock(pCtx->Mutex);
	if (pCtx->iNumRecOut == 0)
		return false;
	const TRecOutEntry &entry = pCtx->RecOut[pCtx->iRecOutRead];
	if (entry.uBufId == uNUL)
		alcodec::assert_failed("uBufId != uNUL", __FILE__, __LINE__, __func__);
	if (!(state(*pCtx, entry.uBufId).uFlags & AL_REF_MNGR_REC_READY))
		return false;
	const TRefBuffer &buffer = pCtx->Buffers[entry.uBufId];
	*pRecPic = {entry.uBufId, entry.uOutputTag, entry.iPOC, buffer.iWidth, buffer.iHeight};
	pCtx->iRecOutRead = (pCtx->iRecOutRead + 1) % AL_REF_MNGR_NUM_BUF;
	pCtx->iNumRecOut--;
	return true;
}

bool AL_RefMngr_GetFrameBufferAddrs(TRefMngrCtx *pCtx, uint8_t uBufId, uint32_t *pLumaAddr,
                                    uint32_t *pChromaAddr, TRecPlaneInfo *pInfo)
{
	*pLumaAddr = 0;
	*pChromaAddr = 0;
	*pInfo = TRecPlaneInfo{};
	if (!is_registered(*pCtx, uBufId))
		return false;
	const TRefBuffer &buffer = pCtx->Buffers[uBufId];
	int32_t iPitch = 0;
	*pLumaAddr = buffer.uPhysAddr + plane_offset(*pCtx, buffer, AL_PLANE_Y, &iPitch);
	*pChromaAddr = buffer.uPhysAddr + plane_offset(*pCtx, buffer, AL_PLANE_UV);
	pInfo->bMoreThan8Bits = pCtx->uBitDepth > 8;
	pInfo->uPitchY = uint32_t(iPitch);
	pInfo->tStorage.uTiles = 2;
	pInfo->tStorage.uMapPlane = pCtx->bCompressed ? AL_PLANE_MAP_Y : 0;
	return true;
}

uint8_t *AL_RefMngr_GetBufferVirtAddr(TRefMngrCtx *pCtx, uint8_t uBufId)
{
	return is_registered(*pCtx, uBufId) ? pCtx->Buffers[uBufId].pVirtAddr : nullptr;
}

uint32_t AL_RefMngr_GetMvBufAddr(TRefMngrCtx *pCtx, uint8_t uBufId, uint8_t **pVirtAddr)
{
	if (!is_registered(*pCtx, uBufId)) {
		*pVirtAddr = nullptr;
		return 0;
	}
	const TRefBuffer &buffer = pCtx->Buffers[uBufId];
	*pVirtAddr = buffer.pVirtAddr + pCtx->uRecSize;
	return buffer.uPhysAddr + pCtx->uRecSize;
}

uint32_t AL_RefMngr_GetMapBufAddr(TRefMngrCtx *pCtx, uint8_t uBufId)
{
	if (!is_registered(*pCtx, uBufId))
		return 0;
	const TRefBuffer &buffer = pCtx->Buffers[uBufId];
	return buffer.uPhysAddr + plane_offset(*pCtx, buffer, AL_PLANE_MAP_Y);
}

// Takes effect for ids handed out afterwards. uRecSize and uFrameBufSize keep their values from
// AL_RefMngr_Init, so the motion vectors stay at the same offset.
void AL_RefMngr_SetRecResolution(TRefMngrCtx *pCtx, int32_t iWidth, int32_t iHeight)
{
	RtosLock lock(pCtx->Mutex);
	pCtx->iWidth = iWidth;
	pCtx->iHeight = iHeight;
}

void AL_RefMngr_GetColRefPOCs(TRefMngrCtx *, const int32_t *pMvArea, TRefPicEntry *pColRef)
{
	pColRef->iColRefPOC[0] = pMvArea ? pMvArea[AL_MV_WORD_OWN_L0_REF] : -1;
	pColRef->iColRefPOC[1] = pMvArea ? pMvArea[AL_MV_WORD_OWN_L1_REF] : -1;
}

} // extern "C"
