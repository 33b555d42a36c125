/* The encoder scheduler: the hardware encoder cores and up to 32 channels placed on runs of them.
 * It decides which channel's next picture step runs, switches core clocks, carries the cores' end
 * interrupts to the channel manager and finished pictures to their owners. It has no thread of its
 * own: callers' threads and the board's interrupt thread run its passes. */
#ifndef ZERCAM_ALCODEC_SCHEDULER_H
#define ZERCAM_ALCODEC_SCHEDULER_H

#include <stdbool.h>
#include <stdint.h>

#include "src/vov/video/alcodec/lib_buf_mngt/id_list.h"
#include "src/vov/video/alcodec/lib_scheduler_enc/channel_ctx.h"
#include "src/vov/video/alcodec/lib_scheduler_enc/clock_group.h"
#include "src/vov/video/alcodec/lib_scheduler_enc/core_manager.h"
#include "src/vov/video/alcodec/lib_scheduler_enc/core_resource.h"

#ifdef __cplusplus
extern "C" {
#endif

#define AL_SCHEDULER_MAX_CHANNELS 32
#define AL_SCHEDULER_MAX_CORES 16
/* Only the board's interrupts 0-19 exist: four encoder cores and the JPEG core after them. */
#define AL_SCHEDULER_MAX_ENC_CORES 4
#define AL_SCHEDULER_NO_CHANNEL 255

#define AL_SCHEDULER_NO_PROCESS 0
#define AL_SCHEDULER_PROCESSING 1
#define AL_SCHEDULER_PROCESS_AGAIN 2

typedef struct {
	int32_t numCore;
	uint32_t uClock;
	TIpCtrl *pIpCtrl;
	AL_HANDLE hChannels[AL_SCHEDULER_MAX_CHANNELS];
	TCoreManager CoreManagers[AL_SCHEDULER_MAX_CORES];
	TIdList tFreeIds;
	int32_t iFreeIds[AL_SCHEDULER_MAX_CHANNELS];
	TIdList tActiveIds;
	int32_t iActiveIds[AL_SCHEDULER_MAX_CHANNELS];
	TCoreResource CoreResources[AL_SCHEDULER_MAX_CORES];
	TClockGroup ClockGroups[AL_SCHEDULER_MAX_CORES];
	int32_t iNumClockGroups;
	TAllocator *pAllocator;
	TAllocator *pDmaAllocator;
	int32_t eProcessStatus;
	AL_Mutex Mutex;
	AL_Mutex RegsMutex;
} TSchedulerEnc;

int AL_SchedulerEnc_Init(TSchedulerEnc *pCtx, TAllocator *pAllocator, TAllocator *pDmaAllocator,
                         TIpCtrl *pIpCtrl, int32_t numCore, uint32_t uClock);
void AL_SchedulerEnc_Deinit(TSchedulerEnc *pCtx);
uint8_t AL_SchedulerEnc_CreateChannel2(TSchedulerEnc *pCtx, TEncChanParam *pChParam,
                                       const uint8_t *pEP1Template,
                                       AL_PFN_EndEncoding fnEndEncoding, void *pUserEndEncoding,
                                       uint32_t *eErrorCode, TAllocator *pChannelAllocator);
uint8_t AL_SchedulerEnc_CreateChannel(TSchedulerEnc *pCtx, TEncChanParam *pChParam,
                                      const uint8_t *pEP1Template, AL_PFN_EndEncoding fnEndEncoding,
                                      void *pUserEndEncoding, uint32_t *eErrorCode);
void AL_SchedulerEnc_DestroyChannel(TSchedulerEnc *pCtx, uint8_t uChannel,
                                    AL_PFN_DestroyDone fnDone, void *pUserDone);
void AL_SchedulerEnc_GetBufferRequirements(TBufferRequirements *pReq, TSchedulerEnc *pCtx,
                                           uint8_t uChannel);
void AL_SchedulerEnc_PutRefBuffer(TSchedulerEnc *pCtx, uint8_t uChannel, uint32_t uPhysAddr,
                                  uint8_t *pVirtAddr, uint32_t uSize, uint32_t uReserved,
                                  uintptr_t hHandle0, uintptr_t hHandle1);
/* PMETA: the buffer's auxiliary record (TStreamAuxMetaData) or null; with one, the picture coded
 * into the buffer reports its statistics, and its motion vectors go into the record's destination
 * buffer as far as that buffer holds. */
bool AL_SchedulerEnc_PutStreamBuffer(TSchedulerEnc *pCtx, uint8_t uChannel, uint32_t uPhysAddr,
                                     uint8_t *pVirtAddr, uint32_t uSize, uint32_t uOffset,
                                     uintptr_t uTag1, uintptr_t uTag2, void *pMeta);
bool AL_SchedulerEnc_PutIntermBuffer(TSchedulerEnc *pCtx, uint8_t uChannel, uint32_t uPhysAddr,
                                     uint8_t *pVirtAddr);
/* False when the channel has no free frame request: the picture is not queued. */
bool AL_SchedulerEnc_EncodeOneFrame(TSchedulerEnc *pCtx, uint8_t uChannel,
                                    const TEncFrameInfo *pFrameInfo,
                                    const TEncRequestInfo *pRequestInfo,
                                    const TSrcBufAddrs *pBufAddrs);
bool AL_SchedulerEnc_GetRecPicture(TSchedulerEnc *pCtx, uint8_t uChannel, TRecPicture *pRecPic);
void AL_SchedulerEnc_ReleaseRecPicture(TSchedulerEnc *pCtx, uint8_t uChannel, uint8_t uBufId);
void AL_SchedulerEnc_SetTraceCallBack(TSchedulerEnc *pCtx, uint8_t uChannel, AL_PFN_Trace pfnTrace,
                                      void *pUser);
TChannelCtx *AL_SchedulerEnc_GetChannelCtx(TSchedulerEnc *pCtx, uint8_t uChannel);

void AL_SchedulerEnc_EndOfCoreCallBack(void *pCtx, int iCore, int iSlot);
void AL_SchedulerEnc_ReleaseCores(void *pCtx, const TCoreSetupList *pCores);

#ifdef __cplusplus
}
#endif

#endif
