/* One encoder channel as the channel manager runs it: its parameters, the managers of its sources,
 * references, stream and intermediate buffers, its rate control and GOP manager, the frame
 * requests of the pictures in flight and the queues they move through, and its finished outputs.
 * The scheduler allocates one per channel id. */
#ifndef ZERCAM_ALCODEC_CHANNEL_CTX_H
#define ZERCAM_ALCODEC_CHANNEL_CTX_H

#include <stdbool.h>
#include <stdint.h>

#include "al_enc_settings.h"
#include "src/vov/video/alcodec/lib_bitstream/skipped_picture.h"
#include "src/vov/video/alcodec/lib_buf_mngt/interm_manager.h"
#include "src/vov/video/alcodec/lib_buf_mngt/ref_manager.h"
#include "src/vov/video/alcodec/lib_buf_mngt/src_reorder.h"
#include "src/vov/video/alcodec/lib_buf_mngt/stream_manager.h"
#include "src/vov/video/alcodec/lib_common_enc/cmd_list_ring.h"
#include "src/vov/video/alcodec/lib_common_enc/enc_frame_info.h"
#include "src/vov/video/alcodec/lib_common_enc/enc_hw_status.h"
#include "src/vov/video/alcodec/lib_common_enc/enc_pic_status.h"
#include "src/vov/video/alcodec/lib_common_enc/picture_info.h"
#include "src/vov/video/alcodec/lib_scheduler_enc/channel_changes.h"
#include "src/vov/video/alcodec/lib_scheduler_enc/core_manager.h"
#include "src/vov/video/alcodec/lib_scheduler_enc/core_setup.h"
#include "src/vov/video/alcodec/lib_scheduler_enc/enc_slice_param.h"
#include "src/vov/video/alcodec/lib_scheduler_enc/gmv_ring.h"
#include "src/vov/video/alcodec/lib_scheduler_enc/gop_mngr.h"
#include "src/vov/video/alcodec/lib_scheduler_enc/hw_rate_ctrl.h"
#include "src/vov/video/alcodec/lib_scheduler_enc/rate_ctrl.h"
#include "src/vov/video/alcodec/lib_scheduler_enc/slice_hdr_writer.h"
#include "src/vov/video/alcodec/lib_trace/enc_traces.h"

#ifdef __cplusplus
extern "C" {
#endif

#define AL_CHANNEL_QUEUE_SIZE 19
/* The ring queues keep one place empty to tell full from empty. */
#define AL_CHANNEL_QUEUE_PLACES (AL_CHANNEL_QUEUE_SIZE + 1)
#define AL_CHANNEL_MAX_SLICES 200
/* With sub-frame latency every slice has a stream buffer of its own. */
#define AL_SUBFRAME_MAX_SLICES 32
/* Size-cut slices describe at most this many stream parts per picture. */
#define AL_MAX_STREAM_PARTS 200
/* The context's size on the camera; the host's pointers make it larger. */
#define AL_CHANNEL_CTX_SIZE 77784

/* Called with the user pointer, the channel id, the picture status (null for the end-of-stream
 * notice) and the two tag words of the stream buffer. */
typedef void (*AL_PFN_EndEncoding)(void *pUser, uint8_t uChannel, const TEncPicStatus *pStatus,
                                   uintptr_t uTag1, uintptr_t uTag2);
typedef void (*AL_PFN_DestroyDone)(void *pUser, uint8_t uChannel);
typedef void (*AL_PFN_ReleaseCores)(void *pScheduler, const TCoreSetupList *pCores);

typedef struct {
	AL_PFN_EndEncoding pfnEndEncoding;
	void *pUserEndEncoding;
	AL_PFN_ReleaseCores pfnReleaseCores;
	void *pScheduler;
} TChannelCallBacks;

/* What a trace callback is shown of a step: the stage and the picture's buffers. */
typedef struct {
	void *pUser;
	uint32_t uFrameInfoFlags;
	const TCmdListAddrs *pCmdList;
	int32_t iFirstCore;
	int32_t iCore;
	int32_t iSlice;
	int32_t iNumCore;
	int32_t iNumSlices;
	int32_t iStage;
	uint32_t uFrameId;
	const TSliceBufDesc *pBufs;
	TBuffer *pSrc;
	uint32_t uSrcUserWord;
	uint32_t uStreamPhysAddr;
	int32_t iStreamMaxSize;
	int32_t iStreamOffset;
	/* The step's buffers as the CPU sees them, for the trace files. */
	const TEncTraceBuffers *pTraceBufs;
} TTraceRecord;

typedef void (*AL_PFN_Trace)(const TTraceRecord *pRecord, int32_t iLayerId);

typedef struct {
	AL_PFN_Trace pfnTrace;
	void *pUser;
} TTraceCallBack;

/* A stream buffer taken for a picture, with the place of its part table. */
typedef struct {
	uintptr_t uTag1;
	uintptr_t uTag2;
	uint8_t *pVirtAddr;
	uint32_t uPhysAddr;
	int32_t iMaxSize;
	int32_t iOffset;
	int32_t iStreamPartOffset;
	int32_t iCurOffset;
	/* The stream buffer's auxiliary record (TStreamAuxMetaData) or null: its destination
	 * buffer receives the picture's motion vectors. */
	void *pMeta;
	/* The whole buffer, given back unchanged when the picture cannot start. */
	TStreamBufEntry tEntry;
} TStreamInfo;

/* Per slice, the stream window the core was given: word 50 and word 51. */
typedef struct {
	int32_t iOffset;
	int32_t iRoom;
	/* The header written in front at launch (AVC). */
	int32_t iHdrSize;
} TSliceWindow;

typedef struct {
	TEncFrameInfo tFrameInfo;
	TPictureInfoExt tPic;
	TPictureRefs tRefs;
	uint8_t uNumRef;
	TSliceParam tSP;
	uint8_t uRecId;
	uint8_t uL0Id;
	uint8_t uL1Id;
	uint8_t uColId;
	TSliceBufDesc tBufs[AL_SLICE_BUF_ENTRIES];
	TSrcBufAddrs tSrc;
	uint8_t *pQpTable;
	/* The stream the picture's parts go to; with sub-frame latency, the slice going out. */
	TStreamInfo tStream;
	bool bHasStream;
	/* Sub-frame latency: each slice's own stream, the slices each core has ended and the next
	 * slice to go out. */
	uint8_t bStreamPerSlice;
	TStreamInfo tSliceStreams[AL_SUBFRAME_MAX_SLICES];
	uint8_t uSliceEnds[AL_CMD_LIST_MAX_CORES];
	uint16_t uNextSlice;
	TIntermBuffer *pInterm;
	/* Two-step pictures: the areas that carry each slice from the first step to the second,
	 * the cores' records of its rows, then their coded data. */
	uint32_t uHandoverPhys;
	uint32_t uCompDataPhys;
	uint32_t uSizeTablePhys;
	uint8_t *pSizeTable;
	/* The EP3 buffer of the picture's type (hardware rate control; null without). */
	uint8_t *pEP3;
	uint32_t uEP3Phys;
	TCoreSetup tSteps[2];
	int32_t iNumSteps;
	int32_t iCurStep;
	uint8_t bPrepared;
	uint8_t bPicTaken;
	uint8_t bIdrToggle;
	TCmdListAddrs tCmdList;
	TSliceWindow tSlices[AL_CHANNEL_MAX_SLICES];
	TEncPicStatus tStatus;
	TEncHwStatus tHwStatus;
	uint32_t uFrameId;
	/* Bytes of the picture's slices with their headers. */
	uint32_t uPicBytes;
	uint8_t bInUse;
} TFrameRequest;

typedef struct {
	TFrameRequest *pEntries[AL_CHANNEL_QUEUE_PLACES];
	int32_t iRead;
	int32_t iWrite;
} TRequestQueue;

typedef struct {
	uintptr_t uTag1;
	uintptr_t uTag2;
	TEncPicStatus tStatus;
} TChannelOutput;

typedef struct {
	TChannelOutput *pEntries[AL_CHANNEL_QUEUE_PLACES];
	int32_t iRead;
	int32_t iWrite;
} TOutputQueue;

/* What the scheduler hands an output to: the end-encoding function and its arguments. */
typedef struct {
	AL_PFN_EndEncoding pfnEndEncoding;
	void *pUser;
	uint8_t uChannel;
	TEncPicStatus tStatus;
	uintptr_t uTag1;
	uintptr_t uTag2;
	uint8_t bEndOfStreamNotice;
} TOutputDelivery;

/* What a core's hardware rate control is given: the rate control's record, the core's place and
 * whether its neighbours share its rows. */
typedef struct {
	THwRcCoreParam tParam;
	uint8_t uCoreIdx;
	uint8_t bLeftNeighbour;
	uint8_t bRightNeighbour;
} THwRcCore;

#define AL_HW_RC_EP3_BUFFERS 3
/* As many as the decoded-picture buffer can hold. */
#define AL_SKIPPED_POCS 16

typedef struct {
	TEncChanParam tChanParam;
	TRateCtrl tRateCtrl;
	TGopMngr tGopMngr;
	TSrcReorder tSrcReorder;
	TRefMngrCtx tRefMngr;
	TStreamMngr *pStreamMngr;
	TIntermMngr tIntermMngr;
	TGmvRing tGmvRing;
	TCmdListRing tCmdListRing;
	AL_HANDLE hCmdList;
	TAllocator *pAllocator;
	TAllocator *pChannelAllocator;
	int32_t iFramesPrepared;
	int32_t iFramesOutput;
	int32_t iIpCoresCount;
	int32_t iFramesCompleted;
	const uint8_t *pEP1Template;
	/* The pre-coded skipped picture (0 handle: none). */
	AL_HANDLE hSkipPict;
	TSkippedPicture tSkipPict;
	uint32_t uSkipTileSizes[AL_SKIP_MAX_TILES];
	uint8_t bNoSkip;
	TFrameRequest tRequests[AL_CHANNEL_QUEUE_SIZE];
	TChannelOutput tOutputs[AL_CHANNEL_QUEUE_SIZE];
	uint8_t bOutputBusy[AL_CHANNEL_QUEUE_SIZE];
	TRequestQueue tWait[2];
	TRequestQueue tRun[2];
	TOutputQueue tOut;
	TCoreSetup tStepTemplates[2];
	int32_t iNumSteps;
	uint8_t uChannelId;
	uint8_t uFirstCore;
	uint8_t bDestroy;
	uint16_t uTileColStart[AL_CMD_LIST_MAX_CORES];
	uint16_t uTileColWidth[AL_CMD_LIST_MAX_CORES];
	uint16_t uSliceRows[AL_CHANNEL_MAX_SLICES];
	TCoreManager *pCoreMngr;
	AL_Mutex Mutex;
	uint8_t bEndOfStream;
	uint8_t bEosSent;
	uint8_t bEnabled;
	uint8_t bResChangeWait;
	/* The GOP manager knows where the stream ends. */
	uint8_t bEosToldGop;
	uint32_t uLoad;
	uint8_t uNumCoreReserved;
	/* The size and command blocks per picture the channel's buffers were made for. */
	uint16_t uCreatedWidth;
	uint16_t uCreatedHeight;
	uint32_t uCreatedBlocks;
	/* The part-table room kept in every stream buffer: enough for any layout the channel
	 * takes. */
	uint32_t uStreamPartReserve;
	int32_t iClock;
	/* The channel's own slice-header writer: the launch (a caller's thread) and the end of a
	 * picture (the interrupt thread) never share one with another channel. */
	TSliceHdrChan tHdrChan;
	uint8_t uParamSetId;
	TChannelCallBacks tCallBacks;
	AL_PFN_DestroyDone pfnDestroyDone;
	void *pUserDestroyDone;
	uint8_t bIdrToggle;
	uint16_t uMeLimitX[2];
	uint16_t uMeLimitY[2];
	TTraceCallBack tTrace;
	uint32_t uNextFrameId;
	TDeblockOffsets tSavedOffsets;
	/* Activity sum of the last finished picture, for the automatic QP control. */
	uint32_t uLastActivitySum;
	/* Set by the codec API for JPEG channels sharing a video channel's stream buffers. */
	TStreamMngr *pSharedStreamMngr;
	/* Hardware rate control, one EP3 buffer per picture type (0 handles: none). */
	AL_HANDLE hEP3[AL_HW_RC_EP3_BUFFERS];
	uint8_t *pEP3[AL_HW_RC_EP3_BUFFERS];
	uint32_t uEP3Phys[AL_HW_RC_EP3_BUFFERS];
	/* Carried from one picture's EP3 buffer to the next one's. */
	uint32_t uHwRcWord;
	/* The carried word does not describe the next picture. */
	uint8_t bHwRcReset;
	THwRcCore tHwRc[AL_CMD_LIST_MAX_CORES];
	/* The SRD buffer (0 handle: none). */
	AL_HANDLE hSrd;
	uint8_t *pSrd;
	uint32_t uSrdPhys;
	uint32_t uSrdSize;
	/* POCs of the last pictures turned into skipped pictures since the last IDR picture. */
	int32_t iSkippedPocs[AL_SKIPPED_POCS];
	uint8_t uNextSkippedPoc;
} TChannelCtx;

/* Buffer needs of a channel. */
typedef struct {
	uint32_t uNumRef;
	uint32_t uRefSize;
	uint32_t uNumInterm;
	uint32_t uIntermSize;
} TBufferRequirements;

uint32_t AL_ChannelMngr_CheckParam(TEncChanParam *pChParam);
bool AL_ChannelMngr_Init(TChannelCtx *pCtx, TEncChanParam *pChParam, TCoreManager *pCoreMngr,
                         uint8_t uFirstCore, uint8_t uChannelId, uint32_t uLoad,
                         TAllocator *pAllocator, TAllocator *pChannelAllocator,
                         const TChannelCallBacks *pCallBacks, const uint8_t *pEP1Template,
                         int32_t iIpCoresCount, int32_t iClock);
void AL_ChannelMngr_Deinit(TChannelCtx *pCtx);
void AL_ChannelMngr_RequestDestroy(TChannelCtx *pCtx, AL_PFN_DestroyDone pfnDone, void *pUser);
void AL_ChannelMngr_GetBufferRequirements(TBufferRequirements *pReq, TChannelCtx *pCtx);
bool AL_ChannelMngr_PutRefBuffer(TChannelCtx *pCtx, uint32_t uPhysAddr, uint8_t *pVirtAddr,
                                 uint32_t uSize, uintptr_t hHandle0, uintptr_t hHandle1);
bool AL_ChannelMngr_PutStreamBuffer(TChannelCtx *pCtx, uint32_t uPhysAddr, uint8_t *pVirtAddr,
                                    uint32_t uSize, uint32_t uOffset, uintptr_t uTag1,
                                    uintptr_t uTag2, void *pMeta);
bool AL_ChannelMngr_PutIntermBuffer(TChannelCtx *pCtx, uint32_t uPhysAddr, uint8_t *pVirtAddr);
void AL_ChannelMngr_SetTraceCallBack(TChannelCtx *pCtx, AL_PFN_Trace pfnTrace, void *pUser);
void SetTileOffsets(TChannelCtx *pCtx);
/* The core count at a new picture size, within the cores the scheduler reserved. */
void AL_ChannelMngr_UpdateNumCore(TChannelCtx *pCtx);
/* The bytes a stream buffer keeps at its end for the part table. */
uint32_t AL_ChannelMngr_GetStreamPartReserve(const TEncChanParam *pChParam);

/* False when no frame request is free. */
bool AL_ChannelMngr_EncodeOneFrame(TChannelCtx *pCtx, const TEncFrameInfo *pFrameInfo,
                                   const TEncRequestInfo *pRequestInfo,
                                   const TSrcBufAddrs *pBufAddrs);
bool AL_ChannelMngr_IsEnabled(TChannelCtx *pCtx);
void AL_ChannelMngr_PrepareStep(TChannelCtx *pCtx, TCoreSetupList *pCoreList);
void AL_ChannelMngr_LaunchStep(TChannelCtx *pCtx, const TCoreSetupList *pCoreList);

int AL_ChannelMngr_EndOfStep(TChannelCtx *pCtx, int iCore, int iSlot);
bool AL_ChannelMngr_GetOutput(TChannelCtx *pCtx, TOutputDelivery *pOut);

#ifdef __cplusplus
}
#endif

#endif
