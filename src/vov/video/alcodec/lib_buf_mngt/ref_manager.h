/* The reference manager of one AVC or HEVC channel: the frame buffers the hardware writes its
 * reconstructed pictures and motion vectors into, the holders of each, the decoded-picture buffer
 * over them and the ring of reconstructed pictures the application may read back. */
#ifndef ZERCAM_ALCODEC_REF_MANAGER_H
#define ZERCAM_ALCODEC_REF_MANAGER_H

#include <stdbool.h>
#include <stdint.h>

#include "al_enc_settings.h"
#include "al_pic_format.h"
#include "src/vov/video/alcodec/lib_buf_mngt/dpb.h"
#include "src/vov/video/alcodec/lib_rtos/lib_rtos.h"

#ifdef __cplusplus
extern "C" {
#endif

#define AL_REF_MNGR_NUM_BUF 20
#define uNUL 0xFF
/* Bit of a buffer's flags: the hardware finished writing its reconstruction. */
#define AL_REF_MNGR_REC_READY 0x80u
/* Words of a motion-vector area: the picture's L0 and L1 POC tables, then its own references. */
#define AL_MV_WORD_L0_POCS 0
#define AL_MV_WORD_L1_POCS 16
#define AL_MV_WORD_OWN_L0_REF 33
#define AL_MV_WORD_OWN_L1_REF 34

typedef struct {
	uint32_t uPhysAddr;
	uint8_t *pVirtAddr;
	uintptr_t hHandle[2];
	int32_t iWidth;
	int32_t iHeight;
} TRefBuffer;

typedef struct {
	int32_t iRefCount;
	uint8_t uFlags;
} TRefBufState;

typedef struct {
	uint8_t uBufId;
	uint8_t uOutputTag;
	int32_t iPOC;
} TRecOutEntry;

typedef struct {
	TDpb tDpb;
	TRefBuffer Buffers[AL_REF_MNGR_NUM_BUF];
	TRefBufState State[AL_REF_MNGR_NUM_BUF];
	int32_t iNumFrm;
	uint8_t FreeIds[AL_REF_MNGR_NUM_BUF];
	int32_t iNumFree;
	int32_t iFreeRead;
	int32_t iFreeCapacity;
	TRecOutEntry RecOut[AL_REF_MNGR_NUM_BUF];
	int32_t iRecOutRead;
	int32_t iNumRecOut;
	uint8_t bRecOutEnabled;
	int32_t iWidth;
	int32_t iHeight;
	AL_EChromaMode eChromaMode;
	uint8_t uBitDepth;
	uint8_t bCompressed;
	uint8_t bIsAvc;
	uint32_t uFrameBufSize;
	uint32_t uRecSize;
	uint32_t uMvSize;
	AL_Mutex Mutex;
} TRefMngrCtx;

typedef struct {
	int32_t iBufId;
	int32_t iOutputTag;
	int32_t iPOC;
	int32_t iWidth;
	int32_t iHeight;
} TRecPicture;

typedef struct {
	uint8_t bMoreThan8Bits;
	uint32_t uPitchY;
	struct {
		uint8_t uTiles;
		uint8_t uMapPlane;
	} tStorage;
} TRecPlaneInfo;

int AL_RefMngr_Init(TRefMngrCtx *pCtx, const TEncChanParam *pChParam, int32_t iMaxRef,
                    int32_t iBufLimit);
void AL_RefMngr_Deinit(TRefMngrCtx *pCtx);
uint32_t AL_RefMngr_GetFrameBufferSize(const TRefMngrCtx *pCtx);
uint32_t AL_RefMngr_GetMvBufferSize(const TRefMngrCtx *pCtx);
void AL_RefMngr_EnableRecOut(TRefMngrCtx *pCtx);
bool AL_RefMngr_AddBuffer(TRefMngrCtx *pCtx, uint32_t uPhysAddr, uint8_t *pVirtAddr, uint32_t uSize,
                          uintptr_t hHandle0, uintptr_t hHandle1);
/* uNUL when no buffer is free. */
uint8_t AL_RefMngr_GetNewBufID(TRefMngrCtx *pCtx);
void AL_RefMngr_IncrementBufID(TRefMngrCtx *pCtx, uint8_t uBufId);
void AL_RefMngr_ReleaseBufID(TRefMngrCtx *pCtx, uint8_t uBufId);
void AL_RefMngr_ReleaseRecPicture(TRefMngrCtx *pCtx, uint8_t uBufId);
bool AL_RefMngr_MarkAsReady(TRefMngrCtx *pCtx, uint8_t uBufId);
int AL_RefMngr_StorePicture(TRefMngrCtx *pCtx, const TPictureInfo *pPict, uint8_t uBufId);
int AL_RefMngr_GetAvailRef(TRefMngrCtx *pCtx, const TPictureInfo *pPict, TAvailRefs *pAvailRef);
int AL_RefMngr_UpdateDPB(TRefMngrCtx *pCtx, const TRefPicSet *pRefSet);
uint8_t AL_RefMngr_GetRefBufIdFromPOC(TRefMngrCtx *pCtx, int32_t iPOC);
/* PMVAREA: the current picture's motion-vector area, whose header receives its POC tables. */
void AL_RefMngr_GetRefInfo(TRefMngrCtx *pCtx, uint32_t eProfile, const TPictureInfo *pPict,
                           TPictureRefs *pRefs, int32_t *pMvArea);
/* True when reconstructed pictures wait. */
bool AL_RefMngr_Flush(TRefMngrCtx *pCtx);
bool AL_RefMngr_GetNextRecPicture(TRefMngrCtx *pCtx, TRecPicture *pRecPic);
bool AL_RefMngr_GetFrameBufferAddrs(TRefMngrCtx *pCtx, uint8_t uBufId, uint32_t *pLumaAddr,
                                    uint32_t *pChromaAddr, TRecPlaneInfo *pInfo);
uint8_t *AL_RefMngr_GetBufferVirtAddr(TRefMngrCtx *pCtx, uint8_t uBufId);
uint32_t AL_RefMngr_GetMvBufAddr(TRefMngrCtx *pCtx, uint8_t uBufId, uint8_t **pVirtAddr);
uint32_t AL_RefMngr_GetMapBufAddr(TRefMngrCtx *pCtx, uint8_t uBufId);
void AL_RefMngr_SetRecResolution(TRefMngrCtx *pCtx, int32_t iWidth, int32_t iHeight);
void AL_RefMngr_GetColRefPOCs(TRefMngrCtx *pCtx, const int32_t *pMvArea, TRefPicEntry *pColRef);

#ifdef __cplusplus
}
#endif

#endif
