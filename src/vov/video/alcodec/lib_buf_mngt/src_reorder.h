/* The sources of one channel from their arrival until the picture that uses them is finished, so
 * that pictures can be coded in another order than they arrive. */
#ifndef ZERCAM_ALCODEC_SRC_REORDER_H
#define ZERCAM_ALCODEC_SRC_REORDER_H

#include <stdbool.h>
#include <stdint.h>

#include "al_enc_request.h"
#include "src/vov/video/alcodec/lib_common_enc/enc_frame_info.h"
#include "src/vov/video/alcodec/lib_rtos/lib_rtos.h"

#ifdef __cplusplus
extern "C" {
#endif

#define AL_SRC_REORDER_SIZE 38

/* Where the source's planes and QP table lie. */
typedef struct {
	uint32_t uPhysAddrY;
	uint32_t uPhysAddrUV;
	uint8_t bMoreThan8Bits;
	uint32_t uPitchY;
	uint8_t uStorage;
	uint8_t uPitchMapUV;
	uint32_t uPhysAddrMapY;
	uint32_t uPhysAddrMapUV;
	uint32_t uPhysAddrQpTable;
	uint8_t *pVirtAddrQpTable;
} TSrcBufAddrs;

/* What arrives with a source; a record whose first word is 0 marks the end of the stream. The
 * request is the picture's command. */
typedef struct {
	TSrcBufAddrs tAddrs;
	TEncFrameInfo tFrameInfo;
	TEncRequestInfo tRequest;
} TSourceRecord;

typedef struct {
	struct {
		TSourceRecord *pSrc;
		int32_t bPresent;
	} Entries[AL_SRC_REORDER_SIZE];
} TSourceVector;

typedef struct {
	TSourceRecord Slots[AL_SRC_REORDER_SIZE];
	TSourceVector aheadSources;
	TSourceVector readySources;
	TSourceVector usedSources;
	uint32_t aheadCount;
	uint32_t uNextOrder;
	AL_Mutex Mutex;
} TSrcReorder;

void SourceVector_Init(TSourceVector *pVector);
/* False when the entry of that order is taken. */
bool SourceVector_Add(TSourceVector *pVector, uint32_t uSrcOrder, TSourceRecord *pSrc);
void SourceVector_Remove(TSourceVector *pVector, uint32_t uSrcOrder);
TSourceRecord *SourceVector_Get(TSourceVector *pVector, uint32_t uSrcOrder);
bool SourceVector_IsIn(const TSourceVector *pVector, uint32_t uSrcOrder);
int SourceVector_Size(const TSourceVector *pVector);

// False when its lock cannot be made.
bool AL_SrcReorder_Init(TSrcReorder *pCtx);
void AL_SrcReorder_Deinit(TSrcReorder *pCtx);
/* A null record marks the end of the stream. */
void AL_SrcReorder_AddSrcBuffer(TSrcReorder *pCtx, const TSourceRecord *pSrc);
/* The command of the source made ready, or null when the next one has not arrived or ends the
 * stream. */
TEncRequestInfo *AL_SrcReorder_PromoteNext(TSrcReorder *pCtx);
bool AL_SrcReorder_IsEndOfStream(TSrcReorder *pCtx);
int AL_SrcReorder_GetReadyCount(TSrcReorder *pCtx);
bool AL_SrcReorder_IsSrcReady(TSrcReorder *pCtx, uint32_t uSrcOrder);
TSourceRecord *AL_SrcReorder_GetSrcBuffer(TSrcReorder *pCtx, uint32_t uSrcOrder);
TEncRequestInfo *AL_SrcReorder_GetReadyCommand(TSrcReorder *pCtx, uint32_t uSrcOrder);
void AL_SrcReorder_MarkSrcBufferAsUsed(TSrcReorder *pCtx, uint32_t uSrcOrder);
/* A started picture was dropped and will be coded again. */
void AL_SrcReorder_Cancel(TSrcReorder *pCtx, uint32_t uSrcOrder);
void AL_SrcReorder_EndSrcBuffer(TSrcReorder *pCtx, uint32_t uSrcOrder);

#ifdef __cplusplus
}
#endif

#endif
