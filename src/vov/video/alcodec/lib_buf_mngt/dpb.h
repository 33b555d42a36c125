/* The decoded-picture buffer of one encoder channel: the reconstructed pictures a decoder of the
 * stream holds, their marking and output, and the reference lists of the next picture. Pictures
 * and buffers are 8-bit slot numbers; the frame buffers themselves belong to the reference
 * manager, which the three callbacks tell about every change of ownership. */
#ifndef ZERCAM_ALCODEC_DPB_H
#define ZERCAM_ALCODEC_DPB_H

#include <stdbool.h>
#include <stdint.h>

#include "src/vov/video/alcodec/lib_common_enc/picture_info.h"

#ifdef __cplusplus
extern "C" {
#endif

#define AL_DPB_NO_SLOT 0xFF
#define AL_DPB_NUM_BUF 17
#define AL_DPB_NUM_PIC 34
#define AL_DPB_MAX_REF_LIST 32
#define AL_DPB_POC_TABLE_SIZE 16
#define AL_DPB_NUM_REORDER_CMD 16
#define AL_DPB_FREE_POC 2147483647

#define AL_DPB_CODEC_AVC 0
#define AL_DPB_CODEC_HEVC 1

typedef struct {
	uint8_t pPrevPtr;
	uint8_t pNextPtr;
	uint8_t pPic[2];
	uint8_t uBufId;
} TDpbBuffer;

typedef struct {
	uint8_t pPrevPtr;
	uint8_t pNextPtr;
	uint8_t pBuf;
	uint8_t bUsedForReference;
	uint8_t bWaitOutput;
	uint8_t bLongTerm;
	/* Listed to be kept for later pictures: stays in the buffer, never in a reference list. */
	uint8_t bKept;
	uint32_t uOutputTag;
	int32_t ePicType;
	int32_t iFrameNum;
	int32_t iPOC;
} TDpbPicture;

typedef void (*AL_DPB_IncrementBufID)(void *pUser, uint8_t uBufId);
typedef void (*AL_DPB_ReleaseBufId)(void *pUser, uint8_t uBufId);
typedef void (*AL_DPB_Output)(void *pUser, uint8_t uBufId, uint32_t uOutputTag, int32_t iPOC);

typedef struct {
	TDpbBuffer BufPool[AL_DPB_NUM_BUF];
	uint8_t FreeBuf[AL_DPB_NUM_BUF];
	int32_t iNumFreeBuf;
	TDpbPicture PicPool[AL_DPB_NUM_PIC];
	uint8_t FreePic[AL_DPB_NUM_PIC];
	int32_t iNumFreePic;
	int32_t iBufLimit;
	int32_t iNumBufInList;
	int32_t iMaxRef;
	int32_t iNumRefPics;
	int32_t eCodec;
	uint8_t bLongTermReplaced;
	int32_t iMMCOFrameNum;
	int32_t iMaxRefFrameNum;
	int32_t iLayerId;
	uint8_t pFirstBufPtr;
	uint8_t pLastBufPtr;
	uint8_t pFirstRefBufPtr;
	uint8_t pLastRefBufPtr;
	uint8_t pFirstPicPtr;
	uint8_t pLastPicPtr;
	void *pUser;
	AL_DPB_IncrementBufID pfnIncrementBufID;
	AL_DPB_ReleaseBufId pfnReleaseBufId;
	AL_DPB_Output pfnOutput;
} TDpb;

/* Entries in the order met, newest POC first. */
typedef struct {
	int32_t iNumShortTerm;
	int32_t iNumLongTerm;
	int32_t iPOC[AL_DPB_MAX_REF_LIST];
	int32_t bLongTerm[AL_DPB_MAX_REF_LIST];
	int32_t ePicType[AL_DPB_MAX_REF_LIST];
} TAvailRefs;

typedef struct {
	int32_t iNum;
	int32_t iPOC[16];
} TPocList;

typedef struct {
	/* Used by the current picture. */
	TPocList tRef;
	/* Kept for later pictures. */
	TPocList tKeep;
	TPocList tLongTerm;
} TRefPicSet;

/* Modes of a reference entry. */
#define AL_REF_MODE_SHORT_TERM 0
#define AL_REF_MODE_LONG_TERM 1
#define AL_REF_MODE_NONE 2

typedef struct {
	int32_t ePicType;
	int32_t eRefMode;
	int32_t iPOC;
	/* Of the co-located entry: the POCs of that picture's own L0 and L1 references. */
	int32_t iColRefPOC[2];
} TRefPicEntry;

/* Entries of TPictureRefs.RefPic. */
#define AL_REF_ENTRY_L0 0
#define AL_REF_ENTRY_L1 1
#define AL_REF_ENTRY_COL 2
#define AL_REF_ENTRY_KEEP 3
#define AL_REF_NUM_ENTRIES 6

/* AVC: modification_of_pic_nums_idc and its value. HEVC: list_entry of that position. */
typedef struct {
	uint16_t uCmd;
	uint16_t uValue;
} TReorderCmd;

#define AL_REORDER_SUB 0
#define AL_REORDER_ADD 1
#define AL_REORDER_LONG_TERM 2
#define AL_REORDER_END 3

typedef struct {
	TRefPicEntry RefPic[AL_REF_NUM_ENTRIES];
	uint8_t uNumRefIdxL0;
	uint8_t uNumRefIdxL1;
	uint8_t uRefIdxL0;
	/* In L1, or in L0 for a P picture's second reference. */
	uint8_t uRefIdxL1;
	uint8_t bL0LongTerm;
	uint8_t bL1LongTerm;
	uint8_t uUnused[2];
	int32_t iMMCORemoveFrameNum;
	uint8_t bRemoveLongTerm;
	uint8_t bColFromL0;
	uint8_t bAllRefsPrecede;
	uint8_t bColL0RefInL0;
	uint8_t bColL0RefLongTerm;
	uint8_t bColL1RefLongTerm;
	uint8_t bRefPicListModifL0;
	TReorderCmd tL0Cmd[AL_DPB_NUM_REORDER_CMD];
	uint8_t bRefPicListModifL1;
	TReorderCmd tL1Cmd[AL_DPB_NUM_REORDER_CMD];
} TPictureRefs;

typedef struct {
	TReorderCmd *pCmd;
	/* AL_DPB_POC_TABLE_SIZE entries, or null. */
	int32_t *pPOC;
	int32_t iNumRef;
} TRefListOut;

typedef struct {
	int32_t iPOC;
	int32_t iUnused;
	int32_t iZero;
	uint8_t uIdx;
	uint8_t uBufId;
} TRefInfoEntry;

typedef struct {
	TRefListOut *pL0;
	TRefListOut *pL1;
	TRefInfoEntry tL0;
	TRefInfoEntry tL1;
	TRefInfoEntry tCol;
} TRefInfo;

int AL_DPB_Init(TDpb *pCtx, int32_t eCodec, int32_t iBufLimit, int32_t iMaxRef, int32_t iLayerId,
                void *pUser, AL_DPB_IncrementBufID pfnIncrementBufID,
                AL_DPB_ReleaseBufId pfnReleaseBufId, AL_DPB_Output pfnOutput);
int AL_DPB_Deinit(TDpb *pCtx);
/* 0 when no picture slot is free. */
int AL_DPB_Insert(TDpb *pCtx, const TPictureInfo *pPict, uint8_t uBufId);
int AL_DPB_GetAvailRef(TDpb *pCtx, const TPictureInfo *pPict, TAvailRefs *pAvailRef);
/* The frame number the next insertion removes, or -1. */
int32_t AL_DPB_AVC_CheckMMCO(TDpb *pCtx, const TPictureInfo *pPict, const TRefPicSet *pRefSet);
int AL_DPB_HEVC_ApplyRefSet(TDpb *pCtx, const TRefPicSet *pRefSet);
int AL_DPB_AVC_GetRefInfo(TDpb *pCtx, const TPictureInfo *pPict, TPictureRefs *pRefs,
                          TRefInfo *pRefInfo);
int AL_DPB_HEVC_GetRefInfo(TDpb *pCtx, const TPictureInfo *pPict, TPictureRefs *pRefs,
                           TRefInfo *pRefInfo, uint8_t bInter);
/* True when at least one picture was output. */
bool AL_DPB_Flush(TDpb *pCtx, int32_t iMaxOutputs);
uint8_t AL_DPB_GetBufIdFromPOC(const TDpb *pCtx, int32_t iPOC);
/* 2 when no picture has this POC. */
uint8_t AL_DPB_IsLongTermPOC(const TDpb *pCtx, int32_t iPOC);
int32_t AL_DPB_GetFirstLongTermPOC(const TDpb *pCtx);
int32_t AL_DPB_GetLongTermFrameNum(const TDpb *pCtx, int32_t iPOC);
uint8_t AL_DPB_GetLongTermReplaced(const TDpb *pCtx);
void AL_DPB_ClearLongTermReplaced(TDpb *pCtx);

#ifdef __cplusplus
}
#endif

#endif
