/* The common encoder context: the one record the encoder object, the codec operations of AVC,
 * HEVC and JPEG and the header writers share, with the table of five codec operations through
 * which the codec-neutral encoder reaches the codec-specific code. */
#ifndef ZERCAM_ALCODEC_ENC_CTX_H
#define ZERCAM_ALCODEC_ENC_CTX_H

#include <stdbool.h>
#include <stdint.h>

#include "al_buffer.h"
#include "al_enc_request.h"
#include "al_enc_settings.h"
#include "src/vov/video/alcodec/lib_common/int_fifo.h"
#include "src/vov/video/alcodec/lib_common/mem_desc.h"
#include "src/vov/video/alcodec/lib_common_enc/enc_pic_status.h"
#include "src/vov/video/alcodec/lib_common_enc/lambda_file.h"
#include "src/vov/video/alcodec/lib_encode/enc_frame_record.h"
#include "src/vov/video/alcodec/lib_encode/sections.h"
#include "src/vov/video/alcodec/lib_rtos/lib_rtos.h"
#include "src/vov/video/alcodec/lib_scheduler_enc/src_buffer_checker.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct AL_t_EncCtx TEncCtx;
typedef struct AL_t_Scheduler TScheduler;

#define AL_ENC_MAX_LAYER 1
#define AL_ENC_MAX_STREAM_BUFFERS 320
#define AL_ENC_NUM_FRAME_RECORDS 18
#define AL_ENC_MAX_SOURCES_SENT 38
#define AL_ENC_MAX_RESOLUTIONS 15
/* A channel whose largest header set is larger is refused. */
#define AL_ENC_MAX_HEADER_SET AL_MAX_RBSP_SIZE

typedef struct {
	TFrameRecord *pFrameRecord;
	TBuffer *pSrc;
} TSourceSent;

typedef struct {
	/* Stream and source of a finished picture; a NULL source for a stream buffer handed back
	 * unfilled; both NULL at the end of a flush. */
	void (*func)(void *pUserParam, TBuffer *pStream, TBuffer const *pSrc, int iLayerId);
	void *userParam;
} TEndEncodingCallBack;

typedef struct {
	TEncCtx *pCtx;
	int32_t iLayerId;
} TCbUserParam;

/* The parameter sets of a layer, as the codec operations build them. */
typedef struct {
	AL_TSps sps;
	AL_TPps pps;
} THlsLayer;

typedef struct {
	void *hChannel;
	THlsLayer tHls;
	TSrcBufferChecker tSrcBufferChecker;
	TEncRequestInfo tRequest;
	TBufferEP tBufEP1;
	int32_t iCurStreamSent;
	int32_t iCurStreamRecv;
	/* Buffers in the ring: all 320 slots can be in use. */
	int32_t iNumStreamSent;
	TBuffer *StreamSent[AL_ENC_MAX_STREAM_BUFFERS];
	/* The settings copy as handed to the scheduler. */
	AL_VADDR pSettingsVirt;
	AL_PADDR uSettingsPhys;
	uint32_t uSettingsSize;
	TAllocator *pSettingsAllocator;
	TCbUserParam tCbUserParam;
	TEndEncodingCallBack callback;
} TLayerCtx;

typedef struct {
	uint32_t uWidth;
	uint32_t uHeight;
} TResolution;

/* The five codec operations, in slot order. */
typedef struct {
	/* Whether a finished picture releases its source buffer. */
	bool (*shouldReleaseSource)(const TEncPicStatus *pPicStatus);
	/* Writes the codec's tables into the EP1 buffer. */
	void (*preprocessScalingList)(TEncCtx *pCtx, TBufferEP *pBufEP);
	/* The channel's high-level-syntax defaults. */
	void (*initHighLevelSyntax)(TEncCtx *pCtx, TEncChanParam *pChParam,
	                            const TEncSettings *pSettings);
	/* Rebuilds a layer's parameter sets and measures the channel's header area; false when its
	 * headers cannot be written (a set over AL_ENC_MAX_HEADER_SET bytes, a list value of 0). */
	bool (*updateParameterSets)(TEncCtx *pCtx, int iLayerId, uint8_t bWriteVps);
	/* The sections of a finished picture part: 0, or the error code the part is delivered
	 * with. */
	uint32_t (*generateSections)(TEncCtx *pCtx, const TEncPicStatus *pPicStatus,
	                             const TEncRequestBytes *pReq, TBuffer *pStream, int iLayerId);
} TEncoderOps;

struct AL_t_EncCtx {
	TEncoderOps encoder;
	TEncSettings *pSettings;
	TLayerCtx tLayerCtx[AL_ENC_MAX_LAYER];
	TResolution resolutions[AL_ENC_MAX_RESOLUTIONS];
	/* Shared by the layers. */
	THevcVps vps;
	uint32_t iNumRefFrames;
	/* Bytes in front of the prefix-SEI room: the hardware starts 256 bytes after. */
	uint32_t uHeaderSize;
	uint8_t bEndOfStreamReceived[AL_ENC_MAX_LAYER];
	TSeiData seiData;
	uint8_t bFirstFrameSent;
	/* Bits 4 to 7 of the channel's uPpsParam at creation. */
	uint32_t uPpsParamR;
	uint32_t uFinishedFrames;
	uint32_t eError;
	TFrameRecord frameRecords[AL_ENC_NUM_FRAME_RECORDS];
	TIntFifo iFifo;
	int32_t iCurFrameRecord;
	TSourceSent SourceSent[AL_ENC_MAX_SOURCES_SENT];
	/* Trace folder, prefix, mode, frame and print flag: set from the caller's thread, read by
	 * the thread that ends the steps. */
	struct TEncTraceSettings *pTrace;
	AL_Mutex Mutex;
	/* Orders the hand-ins of stream buffers, which the scheduler takes without Mutex held:
	 * it may deliver a picture in the same call, whose end takes Mutex. */
	AL_Mutex StreamMutex;
	AL_Semaphore PendingEncodings;
	TScheduler *pScheduler;
	uint32_t uMaxNumB;
	uint16_t uMaxFrameRate;
	TMemDesc tSettingsMemDesc;
	/* The video channel whose stream manager a JPEG channel shares, or NULL. */
	TEncCtx *pSharedCtx;
};

/* What the header units of a layer's picture parts are built from. */
TNalSelection GetNalWriteParams(const TEncCtx *pCtx, int iLayerId);
/* At the first call, sizes the channel's header area after the largest header set its layer
 * sends; later calls keep it, as the hardware's start in the stream buffer does. False when that
 * set passes AL_ENC_MAX_HEADER_SET bytes. */
bool SetHeaderArea(TEncCtx *pCtx, const TRbspEncodingOps *pOps, const TNalTypeSet *pTypes,
                   int iLayerId);
/* The CPB removal delay of the picture after this one: counted from the last I picture, in
 * fields. */
void UpdateCpbRemovalDelay(TSeiData *pSeiData, const TEncPicStatus *pPicStatus);

#ifdef __cplusplus
}
#endif

#endif
