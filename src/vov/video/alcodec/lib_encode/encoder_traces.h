/* The encoder's trace settings and the trace callback the channel manager calls around each
 * step: which pictures are dumped, and where. */
#ifndef ZERCAM_ALCODEC_ENCODER_TRACES_H
#define ZERCAM_ALCODEC_ENCODER_TRACES_H

#include <stdint.h>

#include "src/vov/video/alcodec/lib_encode/encoder.h"
#include "src/vov/video/alcodec/lib_scheduler_enc/channel_ctx.h"

/* Trace modes: every picture, only the trace frame, every picture's status words. */
#define AL_TRACE_MODE_ALL 3
#define AL_TRACE_MODE_ONE 4
#define AL_TRACE_MODE_STATUS 5

struct TEncTraceSettings *AL_EncTrace_CreateSettings(void);
void AL_EncTrace_DestroySettings(struct TEncTraceSettings *pTrace);

/* Keeps copies of both texts: the thread that ends the steps reads them later. A null prefix
 * counts as "". */
void AL_Encoder_SetTraceFolder(AL_HEncoder hEnc, const char *sPath, const char *sPrefix);
/* A non-zero mode also makes the library clear its buffers from then on, for every channel, so
 * that the dumps hold no leftovers of earlier pictures. */
void AL_Encoder_SetTraceMode(AL_HEncoder hEnc, uint32_t eMode, int32_t iFrame, uint8_t bPrint);
/* What the two facade calls above forward to. */
void AL_Common_Encoder_SetTraceFolder(AL_HEncoder hEnc, const char *sPath, const char *sPrefix);
void AL_Common_Encoder_SetTraceMode(AL_HEncoder hEnc, uint32_t eMode, int32_t iFrame,
                                    uint8_t bPrint);

/* The callback given to the scheduler; the record's user is the encoder context. */
void AL_Encoder_TraceCallBack(const TTraceRecord *pRecord, int32_t iLayerId);

#endif
