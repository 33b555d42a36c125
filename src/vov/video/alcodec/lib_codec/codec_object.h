// The codec API's records: the process-wide codec object with its board, allocator, scheduler,
// timer and six channel slots, and one encoding channel with its pools and output queues.
#pragma once

#include <atomic>
#include <cstdint>

#include "al_codec.h"
#include "src/vov/video/alcodec/lib_codec/buf_pool.h"
#include "src/vov/video/alcodec/lib_encode/enc_timer.h"
#include "src/vov/video/alcodec/lib_encode/encoder.h"

#define AL_CODEC_MAX_ENCODES 6

struct AL_Codec {
	TIpCtrl *pIpCtrl;
	TAllocator *pDmaAllocator;
	TScheduler *pScheduler;
	TTimer *pTimer;
	AL_Mutex hMutex;
	AL_CodecEncode *pEncodes[AL_CODEC_MAX_ENCODES];
	int32_t iNumEncodes;
};

extern AL_Codec *g_pCodec;

// What a source buffer carries for the frame it holds: the frame, and whether its release
// callback ran, so that a teardown calls it only for frames whose end never came.
struct TSrcFrame {
	std::atomic<AL_CodecFrame *> pFrame;
	std::atomic<bool> bReleased;
};

struct AL_CodecEncode {
	AL_Codec *m_pCodec;
	AL_CodecParam m_tCodecParam;
	AL_HEncoder m_hEnc;
	// Set at the end of the flush and, while the flush is waited for, at each pair queued.
	AL_Event m_hEndEvent;
	// The flush has ended: no picture of the channel is left in the encoder.
	std::atomic<bool> m_bFlushEnded;
	// The encoder took a flush of the channel, so its end will come; the encoder refuses any
	// flush after the first, taken or not.
	std::atomic<bool> m_bFlushTaken;
	TEndEncodingCallBack m_tCallBack;
	int32_t m_iSlot;
	TBufPoolConfig m_StreamBufPoolConfig;
	TBufPool m_StreamBufPool;
	TFifo m_StreamFifo;
	TFifo m_SrcFifo;
	TPixMapBufPoolConfig m_SrcBufPoolConfig;
	TBufPool m_SrcBufPool;
	uint32_t m_SrcFourCC;
	int32_t m_iNumSrcBuf;
	std::atomic<int32_t> m_iLastPicType;
	// Guards m_tCodecParam against setters running at once.
	AL_Mutex m_hParamMutex;
	// Per source buffer, in pool order.
	TSrcFrame *m_pSrcFrames;
	// Bytes a zero-copy frame must hold: the rows the source checker counts.
	uint64_t m_uMinFrameBytes;
	bool m_bStreamPool;
	bool m_bSrcPool;
	bool m_bFifos;
	// Tests only: runs in the end-of-encoding callback between the two queue calls of a pair,
	// where a reader's commit may fall; null otherwise.
	void (*m_pfnBetweenQueues)(AL_CodecEncode *pCodecEncode);
};

// A JPEG channel that writes through another channel's stream manager.
bool AL_Codec_IsSharingJpeg(AL_CodecParam const *pParam);
// Asks the encoder for the end of the channel's stream; false when the scheduler refused it (its
// end will not come) or an earlier flush was asked for.
bool AL_Codec_Encode_Flush(AL_CodecEncode *pCodecEncode);
// The frame hooks of every source buffer; false on a shortage.
bool AL_Codec_AttachFrameHooks(AL_CodecEncode *pCodecEncode);
// The end-of-encoding callback of every channel (interrupt thread).
extern "C" void AL_Encoder_EndEncodingCallBack(void *pUserParam, TBuffer *pStream,
                                               TBuffer const *pSrc, int iLayerId);

extern "C" {
// JPEG sharing: the stream manager word of a channel, and the two words a sharing JPEG channel
// takes from the block (-1 when the word is 0).
uintptr_t AL_Codec_Encode_GetStreamMngrCtx(AL_HEncoder hEnc);
int AL_Codec_Encode_SetSharedStreamMngrCtx(AL_HEncoder hEnc, AL_CodecParam const *pParam);
int AL_Codec_Encode_SetSharedEncCtx(AL_HEncoder hEnc, AL_CodecParam const *pParam);
// The first word of what it is given.
void *AL_Codec_Encode_GetHandle(void *pHandle);
// The VOV front end's pool of a channel: a pool id, or -1 for none.
int VOV_Encoder_GetPool(int chnNum);
}

// The channel's copy of its block, as the setters left it.
AL_CodecParam AL_Codec_Encode_GetParamCopy(AL_CodecEncode *pCodecEncode);
