/* The encoder library's codec API: one process-wide codec object and up to six encoding channels,
 * each fed with source frames one at a time and read back as pairs of a finished stream buffer
 * and the source buffer it was made from. The encoder front end is its only caller. */
#ifndef ZERCAM_AL_CODEC_H
#define ZERCAM_AL_CODEC_H

#include <stdint.h>

#include "al_buffer.h"
#include "al_enc_settings.h"
#include "vov_vbm.h"

#ifdef __cplusplus
extern "C" {
#endif

/* The channel's parameter block; the library copies it at creation. */
typedef struct {
	/* The caller's channel number, only used to ask the front end for a memory pool. */
	uint32_t uChnNum;
	TEncSettings tEncSettings;
	/* Base buffer count: iNumBuf + uNumB stream buffers, one more source buffer. */
	int32_t iNumBuf;
	uint8_t bReserved0;
	uint32_t uSrcFourCC;
	/* 1: a submitted frame's memory is attached to a source buffer, not copied. */
	uint8_t bZeroCopySrc;
	uint8_t bEmptyStreamBuf;
	/* Rows of a source buffer: the height rounded up to this (below 2: to 8). */
	uint32_t uSrcHeightAlign;
	uint8_t bPictureMeta;
	uint32_t uReserved1;
	uint8_t bReserved2;
	uint32_t uReserved3[3];
	/* A JPEG channel writes its pictures through the stream manager of an existing channel. */
	uint8_t bJpegShare;
	/* Written back by the creation of any other channel, read by a sharing JPEG channel's. */
	uintptr_t pStreamMngrCtx;
	uintptr_t pEncCtx;
} AL_CodecParam;

typedef struct AL_CodecEncode AL_CodecEncode;

struct EncChannel;
struct EncStreamSlot;
typedef struct AL_CodecFrame AL_CodecFrame;

/* The source-frame record the front end hands to AL_Codec_Encode_Process: 1040 bytes on the
 * camera. The library reads the frame's pixfmt, size and addresses, keeps the record in user word
 * 0 of its source buffer, calls the callbacks that are not null and writes nothing into it. */
struct AL_CodecFrame {
	VBMFrame frame;
	struct EncStreamSlot *slot;
	/* Before the hardware is programmed for the frame: the coding-block rows it will read. */
	int (*waitFn)(AL_CodecFrame *frame, int lines);
	void (*submittedFn)(struct EncChannel *chn, AL_CodecFrame *frame);
	/* When the library is done with the source. */
	int (*releaseFn)(struct EncChannel *chn, AL_CodecFrame *frame, int final);
	AL_CodecFrame *self;
	struct EncChannel *channel;
	int32_t is_day;
	void *releaseSem;
	void *releaseMutex;
	int32_t releaseCount;
};

int AL_Codec_Create(void);
void AL_Codec_Destroy(void);

void AL_Codec_Encode_SetDefaultParam(AL_CodecParam *pParam);
int AL_Codec_Encode_Create(AL_CodecEncode **pHandle, AL_CodecParam *pParam);
void AL_Codec_Encode_Destroy(AL_CodecEncode *pCodecEncode);
int AL_Codec_Encode_GetSrcFrameCntAndSize(AL_CodecEncode *pCodecEncode, uint32_t *pCount,
                                          int32_t *pSize);
int AL_Codec_Encode_GetStreamCntAndSize(AL_CodecEncode *pCodecEncode, int32_t *pCount,
                                        int32_t *pSize);

/* A null frame asks for a flush. */
int AL_Codec_Encode_Process(AL_CodecEncode *pCodecEncode, AL_CodecFrame *pFrame);
/* Ends both output queues: a waiting or later GetStream returns -1 once they are empty. */
int AL_Codec_Encode_Commit_FilledFifo(AL_CodecEncode *pCodecEncode);
int AL_Codec_Encode_GetStream(AL_CodecEncode *pCodecEncode, TBuffer **pStream, TBuffer **pSource);
int AL_Codec_Encode_ReleaseStream(AL_CodecEncode *pCodecEncode, TBuffer *pStream, TBuffer *pSource);

int AL_Codec_Encode_GetRcParam(AL_CodecEncode *pCodecEncode, TRCParam *pRCParam);
int AL_Codec_Encode_SetRcParam(AL_CodecEncode *pCodecEncode, TRCParam *pRCParam);
int AL_Codec_Encode_GetFrameRate(AL_CodecEncode *pCodecEncode, uint16_t *pFrameRate,
                                 uint16_t *pClkRatio);
int AL_Codec_Encode_SetFrameRate(AL_CodecEncode *pCodecEncode, uint16_t uFrameRate,
                                 uint16_t uClkRatio);
int AL_Codec_Encode_SetBitRate(AL_CodecEncode *pCodecEncode, int32_t iTarget, int32_t iMax);
int AL_Codec_Encode_RestartGop(AL_CodecEncode *pCodecEncode);
int AL_Codec_Encode_GetGopParam(AL_CodecEncode *pCodecEncode, TGopParam *pGopParam);
int AL_Codec_Encode_SetGopParam(AL_CodecEncode *pCodecEncode, TGopParam *pGopParam);
int AL_Codec_Encode_SetGopLength(AL_CodecEncode *pCodecEncode, uint16_t uGopLength);

#ifdef __cplusplus
}
#endif

#endif
