/* The rate control of an encoder channel: it chooses each picture's QP and reacts to the coded
 * sizes. The channel manager drives it through the operation slots below; the slots marked locked
 * run with the context's mutex held by the caller. */
#ifndef ZERCAM_ALCODEC_RATE_CTRL_H
#define ZERCAM_ALCODEC_RATE_CTRL_H

#include <stdbool.h>
#include <stdint.h>

#include "al_enc_settings.h"
#include "src/vov/video/alcodec/lib_common_enc/enc_hw_status.h"
#include "src/vov/video/alcodec/lib_common_enc/picture_info.h"
#include "src/vov/video/alcodec/lib_fpga/allocator.h"
#include "src/vov/video/alcodec/lib_rtos/lib_rtos.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Modes of the implementation, from the eRCMode table. */
#define AL_RC_MODE_CBR 0
#define AL_RC_MODE_VBR 1
#define AL_RC_MODE_CONST_QP 2
#define AL_RC_MODE_LOW_LATENCY 4
#define AL_RC_MODE_PLUGIN_QP 5
#define AL_RC_MODE_CAPPED_VBR 8
#define AL_RC_MODE_CAPPED_QUALITY 9

typedef struct AL_t_RateCtrl TRateCtrl;

typedef struct {
	/* 0: at creation and after a resolution change. */
	void (*pfnSetResolution)(TRateCtrl *pCtx, uint16_t uWidth, uint16_t uHeight);
	/* 1, locked: at creation and on a parameter change; a mode of -1 keeps the mode. */
	void (*pfnSetParam)(TRateCtrl *pCtx, const TRCParam *pRCParam, const TGopParam *pGopParam);
	/* 2, locked: after the picture's status is known. *PIOUT < 0 asks for a skipped picture,
	 * > 0 is a number of filler bytes. */
	void (*pfnCheckPicture)(TRateCtrl *pCtx, const TPictureInfoExt *pPict,
	                        const TEncHwStatus *pStatus, uint32_t uBits, int32_t *piOut);
	/* 3, locked: right after slot 2 for the same picture. */
	void (*pfnUpdate)(TRateCtrl *pCtx, const TPictureInfoExt *pPict,
	                  const TEncHwStatus *pStatus, uint32_t uBits, uint8_t bSkipped,
	                  uint32_t uFillerBits);
	/* 4, locked: the picture's QP, at its launch. */
	void (*pfnGetPictureQP)(TRateCtrl *pCtx, const TPictureInfoExt *pPict, int16_t *pSliceQp);
} TRateCtrlOps;

struct AL_t_RateCtrl {
	const TRateCtrlOps *pOps;
	AL_Mutex Mutex;
	/* The implementation, in memory of the allocator that set it up. */
	TAllocator *pAllocator;
	AL_HANDLE hImpl;
	void *pImpl;
};

/* The implementation mode of EERCMODE, -1 for none. */
int8_t AL_RateCtrl_GetMode(uint32_t eRCMode);
/* False for mode -1 or without memory. */
bool AL_RateCtrl_Init(TRateCtrl *pCtx, TAllocator *pAllocator, int8_t iMode, int32_t iUnused);
void AL_RateCtrl_Deinit(TRateCtrl *pCtx);

#ifdef __cplusplus
}
#endif

#endif
