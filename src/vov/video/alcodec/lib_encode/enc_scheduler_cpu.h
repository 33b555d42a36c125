/* The scheduler object the encoder object drives the hardware through: a table of eight operations
 * in front of the encoder scheduler, run in the calling process. It owns the device buffers each
 * of its channels needs (references, reconstructed pictures, motion vectors, intermediate
 * buffers) for as long as the channel lives. */
#ifndef ZERCAM_ALCODEC_ENC_SCHEDULER_CPU_H
#define ZERCAM_ALCODEC_ENC_SCHEDULER_CPU_H

#include <stdbool.h>
#include <stdint.h>

#include "src/vov/video/alcodec/lib_common/mem_desc.h"
#include "src/vov/video/alcodec/lib_common_enc/lambda_file.h"
#include "src/vov/video/alcodec/lib_scheduler_enc/scheduler.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct AL_t_Scheduler TScheduler;

#define AL_SCHEDULER_CPU_MAX_BUFFERS 20
#define AL_ERR_NO_MEMORY 135u

/* Called in the board's interrupt thread with each finished picture part (a null status ends the
 * stream) and the stream id its buffer was handed in with. */
typedef struct {
	void (*func)(void *pUser, const TEncPicStatus *pStatus, int32_t iStreamId);
	void *pUser;
} TFrameEndCallBack;

/* A reconstructed picture: a pixel-map buffer over the reference manager's memory. */
typedef struct {
	TBuffer *pPicture;
	TRecPicture tInfo;
} TRecPic;

typedef struct {
	void (*Destroy)(TScheduler *pScheduler);
	/* 135 on a shortage, else the scheduler's code; the handle is null from 128 on. */
	uint32_t (*CreateChannel)(TScheduler *pScheduler, void **phChannel,
	                          const TMemDesc *pSettings, TBufferEP *pEP1,
	                          const TFrameEndCallBack *pCallBack);
	bool (*DestroyChannel)(TScheduler *pScheduler, void *hChannel);
	/* False when the channel has no room for the picture: nothing was queued. */
	bool (*EncodeOneFrame)(TScheduler *pScheduler, void *hChannel,
	                       const TEncFrameInfo *pFrameInfo, const TEncRequestInfo *pRequest,
	                       const TSrcBufAddrs *pAddrs);
	/* False when the channel refuses the buffer: it was not kept. */
	bool (*PutStreamBuffer)(TScheduler *pScheduler, void *hChannel, TBuffer *pStream,
	                        uint64_t uStreamId, uint32_t uOffset);
	bool (*GetRecPicture)(TScheduler *pScheduler, void *hChannel, TRecPic *pRecPic,
	                      int iLayerId);
	bool (*ReleaseRecPicture)(TScheduler *pScheduler, void *hChannel, TRecPic *pRecPic);
	bool (*SetTraceCallBack)(TScheduler *pScheduler, void *hChannel, AL_PFN_Trace pfnTrace,
	                         void *pUser);
} TSchedulerVtable;

typedef struct {
	AL_HANDLE hBufs[AL_SCHEDULER_CPU_MAX_BUFFERS];
	int32_t iNumBufs;
} TChannelBufList;

struct AL_t_Scheduler {
	const TSchedulerVtable *vtable;
	TSchedulerEnc tSchedulerEnc;
	TChannelBufList tBufLists[AL_SCHEDULER_MAX_CHANNELS];
};

TScheduler *AL_SchedulerCpu_Create(TIpCtrl *pIpCtrl, TAllocator *pDmaAllocator);
void AL_SchedulerCpu_Destroy(TScheduler *pScheduler);
/* The scheduler id of a channel handle (255 for null). */
uint8_t AL_SchedulerCpu_GetChannelId(void *hChannel);

#ifdef __cplusplus
}
#endif

#endif
