/* The encoder object: one encoding channel on a scheduler object, fed with source pictures and
 * stream buffers, handing each finished picture with its stream buffer to an end-of-encoding
 * callback (in the board's interrupt thread). The AL_Encoder_ facade forwards to the common
 * encoder with layer 0. Creation, destruction, submissions and setters run in callers' threads. */
#ifndef ZERCAM_ALCODEC_ENCODER_H
#define ZERCAM_ALCODEC_ENCODER_H

#include <stdbool.h>
#include <stdint.h>

#include "src/vov/video/alcodec/lib_encode/enc_ctx.h"
#include "src/vov/video/alcodec/lib_encode/enc_scheduler_cpu.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Error codes: 1-127 are warnings, 128 and above errors. */
#define AL_ERROR 128u
#define AL_ERR_CMD_NOT_ALLOWED 145u
#define AL_ERR_INVALID_CMD_VALUE 146u
#define AL_IS_ERROR_CODE(code) ((code) >= AL_ERROR)

/* The handle: a record whose only member is the context. */
typedef struct {
	TEncCtx *pCtx;
} TEncoder;
typedef TEncoder *AL_HEncoder;

typedef void (*AL_PFN_EndEncodingCallBack)(void *pUserParam, TBuffer *pStream, TBuffer const *pSrc,
                                           int iLayerId);

/* 0, a warning, or an error; on an error the handle is null and nothing is left. */
uint32_t AL_Encoder_Create(AL_HEncoder *phEnc, TScheduler *pScheduler, TAllocator *pAlloc,
                           TEncSettings const *pSettings, AL_PFN_EndEncodingCallBack pfnCallBack,
                           void *pUserParam);
void AL_Encoder_Destroy(AL_HEncoder hEnc);
uint32_t AL_Encoder_GetLastError(AL_HEncoder hEnc);
/* A null source asks for the end of the stream. False when refused: nothing was kept. */
bool AL_Encoder_Process(AL_HEncoder hEnc, TBuffer *pFrame, TBuffer *pQpTable);
bool AL_Encoder_PutStreamBuffer(AL_HEncoder hEnc, TBuffer *pStream);
bool AL_Encoder_GetRecPicture(AL_HEncoder hEnc, TRecPic *pRecPic);
void AL_Encoder_ReleaseRecPicture(AL_HEncoder hEnc, TRecPic *pRecPic);
/* The bytes in front of the place where the hardware starts writing a stream buffer. */
uint32_t AL_Encoder_GetStreamOffset(AL_HEncoder hEnc);

AL_HEncoder AL_Common_Encoder_Create(TAllocator *pAlloc);
uint32_t AL_Common_Encoder_CreateChannel(AL_HEncoder hEnc, TScheduler *pScheduler,
                                         TAllocator *pAlloc, TEncSettings const *pSettings);
void AL_Common_Encoder_DestroyChannel(TEncCtx *pCtx);
void AL_Common_Encoder_Destroy(AL_HEncoder hEnc);
uint32_t AL_Common_Encoder_GetLastError(AL_HEncoder hEnc);
void SetLastError(TEncCtx *pCtx, uint32_t eError);
bool AL_Common_Encoder_Process(AL_HEncoder hEnc, TBuffer *pFrame, TBuffer *pQpTable, int iLayerId);
bool AL_Common_Encoder_PutStreamBuffer(AL_HEncoder hEnc, TBuffer *pStream, int iLayerId);
bool AL_Common_Encoder_GetRecPicture(AL_HEncoder hEnc, TRecPic *pRecPic, int iLayerId);
void AL_Common_Encoder_ReleaseRecPicture(AL_HEncoder hEnc, TRecPic *pRecPic, int iLayerId);
uint32_t AL_Common_Encoder_GetStreamOffset(TEncCtx const *pCtx, int iLayerId);
/* Adds one SEI unit holding the caller's message to a stream buffer the encoder has finished and
 * the caller still holds: a prefix unit in front of the picture's slices, a suffix unit after
 * everything. The section's index, or -1 for a codec without NAL units or as AL_WriteSeiSection
 * refuses. */
int AL_Common_Encoder_InsertSeiSection(AL_HEncoder hEnc, TBuffer *pStream, uint8_t bPrefix,
                                       int iPayloadType, const uint8_t *pPayload, int iPayloadSize,
                                       uint32_t uTempId);

/* The entry of the channel's resolution table that holds the size, taken when new; a full table
 * gives up entry 0. */
uint8_t AL_Encoder_ResolutionIndex(TEncCtx *pCtx, uint32_t uWidth, uint32_t uHeight);

/* The end-of-frame callback the channel's scheduler channel calls (USER is a TCbUserParam). */
void EndEncoding(void *pUserParam, const TEncPicStatus *pPicStatus, int32_t iStreamId);
/* Drops the list's entry of PSRC and its references; PSRC must be in the list. */
void RemoveSourceSent(TEncCtx *pCtx, TBuffer const *pSrc, TFrameRecord const *pFrameRecord);

/* Dynamic changes. Those with a result give false, with 145 or 146 as the last error, when the
 * channel refuses; a refused change leaves the settings as they were. */
void AL_Encoder_NotifyGopEventAhead(AL_HEncoder hEnc, int32_t iValue);
void AL_Encoder_NotifyLongTerm2(AL_HEncoder hEnc);
void AL_Encoder_NotifyLongTerm4(AL_HEncoder hEnc);
void AL_Encoder_NotifyGopEvent(AL_HEncoder hEnc);
void AL_Encoder_SetGlobalMotion(AL_HEncoder hEnc, uint32_t uPicNum, int16_t iX, int16_t iY);
bool AL_Encoder_RestartGop(AL_HEncoder hEnc);
bool AL_Encoder_SetGopLength(AL_HEncoder hEnc, uint16_t uGopLength);
bool AL_Encoder_SetGopNumB(AL_HEncoder hEnc, uint8_t uNumB);
bool AL_Encoder_SetFreqIDR(AL_HEncoder hEnc, int32_t iFreqIDR);
bool AL_Encoder_SetBitRate(AL_HEncoder hEnc, uint32_t uTarget, uint32_t uMax);
void AL_Encoder_GetFrameRate(AL_HEncoder hEnc, uint16_t *pFrameRate, uint16_t *pClkRatio);
bool AL_Encoder_SetFrameRate(AL_HEncoder hEnc, uint16_t uFrameRate, uint16_t uClkRatio);
bool AL_Encoder_SetQP(AL_HEncoder hEnc, int16_t iQP);
bool AL_Encoder_SetQPBounds(AL_HEncoder hEnc, int16_t iMinQP, int16_t iMaxQP);
bool AL_Encoder_SetQPIPDelta(AL_HEncoder hEnc, int16_t iDelta);
bool AL_Encoder_SetQPPBDelta(AL_HEncoder hEnc, int16_t iDelta);
bool AL_Encoder_SetInputResolution(AL_HEncoder hEnc, uint32_t uWidth, uint32_t uHeight);
bool AL_Encoder_SetBetaOffset(AL_HEncoder hEnc, int8_t iBetaOffset);
bool AL_Encoder_SetTcOffset(AL_HEncoder hEnc, int8_t iTcOffset);
bool AL_Encoder_SetHDRSEIs(AL_HEncoder hEnc, THDRSEIs const *pHDRSEIs);
void AL_Encoder_GetRcParam(AL_HEncoder hEnc, TRCParam *pRCParam);
bool AL_Encoder_SetRcParam(AL_HEncoder hEnc, TRCParam const *pRCParam);
void AL_Encoder_GetGopParam(AL_HEncoder hEnc, TGopParam *pGopParam);
bool AL_Encoder_SetGopParam(AL_HEncoder hEnc, TGopParam *pGopParam);

/* What each facade call above forwards to, on the layer it names (the facade's is 0). */
void AL_Common_Encoder_NotifyGopEventAhead(AL_HEncoder hEnc, int32_t iValue, int iLayerId);
void AL_Common_Encoder_NotifyLongTerm2(AL_HEncoder hEnc, int iLayerId);
void AL_Common_Encoder_NotifyLongTerm4(AL_HEncoder hEnc, int iLayerId);
void AL_Common_Encoder_NotifyGopEvent(AL_HEncoder hEnc, int iLayerId);
void AL_Common_Encoder_SetGlobalMotion(AL_HEncoder hEnc, uint32_t uPicNum, int16_t iX, int16_t iY,
                                       int iLayerId);
bool AL_Common_Encoder_RestartGop(AL_HEncoder hEnc, int iLayerId);
bool AL_Common_Encoder_SetGopLength(AL_HEncoder hEnc, uint16_t uGopLength, int iLayerId);
bool AL_Common_Encoder_SetGopNumB(AL_HEncoder hEnc, uint8_t uNumB, int iLayerId);
bool AL_Common_Encoder_SetFreqIDR(AL_HEncoder hEnc, int32_t iFreqIDR, int iLayerId);
bool AL_Common_Encoder_SetBitRate(AL_HEncoder hEnc, uint32_t uTarget, uint32_t uMax, int iLayerId);
void AL_Common_Encoder_GetFrameRate(AL_HEncoder hEnc, uint16_t *pFrameRate, uint16_t *pClkRatio,
                                    int iLayerId);
bool AL_Common_Encoder_SetFrameRate(AL_HEncoder hEnc, uint16_t uFrameRate, uint16_t uClkRatio,
                                    int iLayerId);
bool AL_Common_Encoder_SetQP(AL_HEncoder hEnc, int16_t iQP, int iLayerId);
bool AL_Common_Encoder_SetQPBounds(AL_HEncoder hEnc, int16_t iMinQP, int16_t iMaxQP, int iLayerId);
bool AL_Common_Encoder_SetQPIPDelta(AL_HEncoder hEnc, int16_t iDelta, int iLayerId);
bool AL_Common_Encoder_SetQPPBDelta(AL_HEncoder hEnc, int16_t iDelta, int iLayerId);
bool AL_Common_Encoder_SetInputResolution(AL_HEncoder hEnc, uint32_t uWidth, uint32_t uHeight,
                                          int iLayerId);
bool AL_Common_Encoder_SetBetaOffset(AL_HEncoder hEnc, int8_t iBetaOffset, int iLayerId);
bool AL_Common_Encoder_SetTcOffset(AL_HEncoder hEnc, int8_t iTcOffset, int iLayerId);
bool AL_Common_Encoder_SetHDRSEIs(AL_HEncoder hEnc, THDRSEIs const *pHDRSEIs);
void AL_Common_Encoder_GetRcParam(AL_HEncoder hEnc, TRCParam *pRCParam, int iLayerId);
bool AL_Common_Encoder_SetRcParam(AL_HEncoder hEnc, TRCParam const *pRCParam, int iLayerId);
void AL_Common_Encoder_GetGopParam(AL_HEncoder hEnc, TGopParam *pGopParam, int iLayerId);
bool AL_Common_Encoder_SetGopParam(AL_HEncoder hEnc, TGopParam *pGopParam, int iLayerId);

#ifdef __cplusplus
}
#endif

#endif
