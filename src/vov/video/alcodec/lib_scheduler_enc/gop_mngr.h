/* The GOP manager of an encoder channel: it decides which source picture is coded next, its type,
 * picture order count and frame number, and which earlier pictures it refers to and keeps. The
 * channel manager drives it through the operation slots below; the slots marked locked run with
 * the context's mutex held by the caller. */
#ifndef ZERCAM_ALCODEC_GOP_MNGR_H
#define ZERCAM_ALCODEC_GOP_MNGR_H

#include <stdbool.h>
#include <stdint.h>

#include "al_enc_settings.h"
#include "src/vov/video/alcodec/lib_buf_mngt/dpb.h"
#include "src/vov/video/alcodec/lib_common_enc/enc_hw_status.h"
#include "src/vov/video/alcodec/lib_common_enc/picture_info.h"
#include "src/vov/video/alcodec/lib_fpga/allocator.h"
#include "src/vov/video/alcodec/lib_rtos/lib_rtos.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct AL_t_GopMngr TGopMngr;

typedef struct {
	/* 0: at creation. */
	void (*pfnSetStream)(TGopMngr *pCtx, uint32_t uCodec, uint32_t eVideoMode,
	                     uint16_t uLcuWidth, uint16_t uLcuHeight);
	/* 1: at creation and on a parameter change, which acts from the next mini-GOP on. */
	void (*pfnSetParam)(TGopMngr *pCtx, const TGopParam *pGopParam, uint32_t uCodec);
	/* 2, locked: the references the decoded-picture buffer must hold at once. */
	uint8_t (*pfnGetNumRef)(TGopMngr *pCtx, uint32_t uCodec);
	/* 3, locked: the next picture to code; answers alike until slot 4 or a plan change. */
	void (*pfnGetNextPicture)(TGopMngr *pCtx, TPictureInfoExt *pPict);
	/* 4, locked: the picture of slot 3's answer is coded. */
	void (*pfnCommitPicture)(TGopMngr *pCtx, TPictureInfoExt *pPict);
	/* 5, locked: the wanted references (entries 0, 1, 3 to 5) and the reference set. */
	void (*pfnSelectRefs)(TGopMngr *pCtx, const TPictureInfoExt *pPict,
	                      const TAvailRefs *pAvail, TPictureRefs *pRefs, TRefPicSet *pSet);
	/* 6, locked: the picture becomes a skipped picture. */
	void (*pfnSkipPicture)(TGopMngr *pCtx, TPictureInfoExt *pPict);
	/* 7, locked: the picture has ended. */
	void (*pfnEndPicture)(TGopMngr *pCtx, TPictureInfoExt *pPict, int32_t iUnused);
	/* 8: not called. */
	void (*pfnUnused8)(TGopMngr *pCtx);
	/* 9, locked: the picture's status is known. */
	void (*pfnUpdate)(TGopMngr *pCtx, uint8_t bSkipped, const TPictureInfoExt *pPict,
	                  const TEncHwStatus *pStatus);
	/* 10, locked: an IDR picture follows the next M uncoded sources. */
	void (*pfnRestartAfter)(TGopMngr *pCtx, int32_t iM);
	/* 11, locked: the uncoded source M ahead becomes an I picture. */
	void (*pfnIntraAt)(TGopMngr *pCtx, int32_t iM);
	/* 12, locked: the next coded reference becomes the long-term reference. */
	void (*pfnSetLongTerm)(TGopMngr *pCtx);
	/* 13, locked: the next P picture refers to the long-term reference. */
	void (*pfnUseLongTerm)(TGopMngr *pCtx);
	/* 14, locked: the source after the chosen picture's becomes an I picture. */
	void (*pfnIntraAfterChosen)(TGopMngr *pCtx);
} TGopMngrOps;

struct AL_t_GopMngr {
	const TGopMngrOps *pOps;
	AL_Mutex Mutex;
	/* The implementation, in memory of the allocator that set it up. */
	TAllocator *pAllocator;
	AL_HANDLE hImpl;
	void *pImpl;
};

/* Kind 0 (the default pattern, low-delay B, fixed) and kind 1 (pyramidal), as GetGopMngrType
 * gives them for EMODE; false for any other kind or without memory. */
bool AL_GopMngr_Init(TGopMngr *pCtx, TAllocator *pAllocator, uint32_t eMode, int32_t iUnused);
void AL_GopMngr_Deinit(TGopMngr *pCtx);

#ifdef __cplusplus
}
#endif

#endif
