#include <cstdio>
#include <cstring>
#include <new>

#include "src/vov/video/alcodec/lib_codec/codec_object.h"
#include "src/vov/video/alcodec/lib_common/picture_meta.h"
#include "src/vov/video/alcodec/lib_common_enc/error_text.h"
#include "src/vov/video/alcodec/lib_common_enc/source_hooks.h"
#include "src/vov/video/alcodec/lib_rtos/rtos_assert.h"

namespace {

TSrcFrame *frame_state(TBuffer *pSrc)
{
	TSourceHooks *pHooks = AL_SourceHooks_Get(pSrc);
	return pHooks ? static_cast<TSrcFrame *>(pHooks->pUser) : nullptr;
}

// Before a core reads the frame: the rows it needs, then that it is on its way.
void before_launch(void *pUser, TBuffer *, int32_t iLines)
{
	AL_CodecFrame *pFrame = static_cast<TSrcFrame *>(pUser)->pFrame;
	if (pFrame && pFrame->waitFn)
		pFrame->waitFn(pFrame, iLines);
}

void submitted(void *pUser, TBuffer *)
{
	AL_CodecFrame *pFrame = static_cast<TSrcFrame *>(pUser)->pFrame;
	if (pFrame && pFrame->submittedFn)
		pFrame->submittedFn(pFrame->channel, pFrame);
}

void released(void *pUser, TBuffer *, int32_t iFinal)
{
	auto *pState = static_cast<TSrcFrame *>(pUser);
	AL_CodecFrame *pFrame = pState->pFrame;
	if (pFrame && pFrame->releaseFn)
		pFrame->releaseFn(pFrame->channel, pFrame, iFinal);
	pState->bReleased = true;
}

// A source that never reached its end (the encoder is being destroyed with it inside) has its
// release callback called if its end did not call it; the encoder drops the reference it holds
// right after, which gives the buffer back to its pool.
void drop_unfinished(TBuffer *pSrc)
{
	TSrcFrame *pState = frame_state(pSrc);
	if (pState && !pState->bReleased)
		released(pState, pSrc, 1);
}

int refuse(TBuffer *pSrc, const char *pWhy, uint64_t uValue)
{
	std::fprintf(stderr, "AL_Codec_Encode_Process: %s (%llu)\n", pWhy,
	             static_cast<unsigned long long>(uValue));
	if (TSrcFrame *pState = frame_state(pSrc))
		pState->pFrame = nullptr;
	AL_Buffer_Unref(pSrc);
	return -1;
}

void report(AL_CodecEncode *p, TBuffer *pStream)
{
	uint32_t eErr = AL_Encoder_GetLastError(p->m_hEnc);
	const TEncChanParam &ch = p->m_tCodecParam.tEncSettings.tChParam[0];
	if (AL_IS_ERROR_CODE(eErr))
		std::fprintf(stderr, "%s:eProfile=0x%08x, uEncWidth=%u, uEncHeight=%u\n",
		             AL_ErrorCodeToText(eErr), ch.eProfile, ch.uEncWidth, ch.uEncHeight);
	else if (eErr != 0)
		std::fprintf(stderr, "%s\n", AL_ErrorCodeToText(eErr));
	if (p->m_iLastPicType == -1)
		return;
	auto *pMeta = reinterpret_cast<TPictureMetaData *>(
	        AL_Buffer_GetMetaData(pStream, AL_META_TYPE_PICTURE));
	if (pMeta) {
		p->m_iLastPicType = pMeta->ePictureType;
		std::printf("Picture Type %i\n", pMeta->ePictureType);
	}
}

} // namespace

bool AL_Codec_Encode_Flush(AL_CodecEncode *p)
{
	bool bTaken = AL_Encoder_Process(p->m_hEnc, nullptr, nullptr);
	if (bTaken)
		p->m_bFlushTaken = true;
	return bTaken;
}

bool AL_Codec_AttachFrameHooks(AL_CodecEncode *p)
{
	int32_t n = p->m_iNumSrcBuf;
	TBuffer **pTaken = new (std::nothrow) TBuffer *[size_t(n)]();
	if (!pTaken)
		return false;
	bool bOk = true;
	for (int32_t i = 0; i < n && bOk; i++) {
		pTaken[i] = AL_BufPool_GetBuffer(&p->m_SrcBufPool, AL_BUF_MODE_NONBLOCK);
		TSourceHooks *pHooks = pTaken[i] ? AL_SourceHooks_Create() : nullptr;
		bOk = pHooks != nullptr;
		if (!bOk)
			break;
		pHooks->pfnPreLaunch = before_launch;
		pHooks->pfnSubmitted = submitted;
		pHooks->pfnRelease = released;
		pHooks->pUser = &p->m_pSrcFrames[i];
		bOk = AL_Buffer_AddMetaData(pTaken[i], &pHooks->tMeta);
		if (!bOk)
			pHooks->tMeta.MetaDestroy(&pHooks->tMeta);
	}
	for (int32_t i = 0; i < n; i++)
		if (pTaken[i])
			AL_Buffer_Unref(pTaken[i]);
	delete[] pTaken;
	return bOk;
}

extern "C" {

void AL_Encoder_EndEncodingCallBack(void *pUserParam, TBuffer *pStream, TBuffer const *pSrc, int)
{
	auto *p = static_cast<AL_CodecEncode *>(pUserParam);
	auto *pSource = const_cast<TBuffer *>(pSrc);
	if (!pStream) {
		if (pSource) {
			drop_unfinished(pSource);
			return;
		}
		p->m_bFlushEnded = true;
		Rtos_SetEvent(p->m_hEndEvent);
		return;
	}
	if (!pSource)
		return;
	report(p, pStream);
	// Each pair holds its own references: with sub-frame latency several parts share a source.
	AL_Buffer_Ref(pStream);
	AL_Buffer_Ref(pSource);
	// The source first: GetStream takes the stream, then its source, and would otherwise wake
	// for the stream only to wait again for the source.
	Fifo_Queue(&p->m_SrcFifo, pSource, AL_WAIT_FOREVER);
	if (p->m_pfnBetweenQueues)
		p->m_pfnBetweenQueues(p);
	Fifo_Queue(&p->m_StreamFifo, pStream, AL_WAIT_FOREVER);
	// A destroy waiting for the flush gives the stream back to the encoder, whose remaining
	// pictures may need it; set on every pair, so none queued after the destroy looked is
	// missed.
	Rtos_SetEvent(p->m_hEndEvent);
}

int AL_Codec_Encode_Process(AL_CodecEncode *pCodecEncode, AL_CodecFrame *pFrame)
{
	AL_CodecEncode *p = pCodecEncode;
	if (!pFrame) {
		AL_Codec_Encode_Flush(p);
		return 0;
	}
	const FrameInfo &info = pFrame->frame.info;
	if (uint32_t(info.pixfmt) != p->m_SrcFourCC) {
		std::fprintf(stderr,
		             "AL_Codec_Encode_Process: pixfmt 0x%08x, the channel takes 0x%08x\n",
		             uint32_t(info.pixfmt), p->m_SrcFourCC);
		return -1;
	}
	TBuffer *pSrc = AL_BufPool_GetBuffer(&p->m_SrcBufPool, AL_BUF_MODE_BLOCK);
	if (!pSrc)
		return -1;
	pSrc->pChunkUser[0] = pFrame;
	TSrcFrame *pState = frame_state(pSrc);
	pState->pFrame = pFrame;
	pState->bReleased = false;
	TAllocator *pDma = p->m_pCodec->pDmaAllocator;
	uint64_t uSize = info.size < 0 ? 0 : uint64_t(info.size);
	uint64_t uChunk = pSrc->zSizes[0];
	if (pSrc->bEmptyChunk[0]) {
		if (uSize < p->m_uMinFrameBytes)
			return refuse(pSrc, "frame smaller than its rows", uSize);
		// The source checker keeps the core within the frame's rows; the rest of the
		// buffer's size is never read.
		uint64_t uAttach = uSize > uChunk ? uSize : uChunk;
		if (!pDma->vtable->pfnSetExtraMemory(pDma, pSrc->hChunks[0],
		                                     static_cast<AL_VADDR>(info.virAddr),
		                                     info.phyAddr, size_t(uAttach)))
			return refuse(pSrc, "frame memory not attached", uSize);
	} else {
		if (uSize > uChunk)
			return refuse(pSrc, "frame larger than a source buffer", uSize);
		std::memcpy(pDma->vtable->pfnGetVirtualAddr(pDma, pSrc->hChunks[0]), info.virAddr,
		            size_t(uSize));
	}
	bool bTaken = AL_Encoder_Process(p->m_hEnc, pSrc, nullptr);
	if (!bTaken)
		return refuse(pSrc, "encoder refused the frame",
		              AL_Encoder_GetLastError(p->m_hEnc));
	AL_Buffer_Unref(pSrc);
	return 0;
}

int AL_Codec_Encode_Commit_FilledFifo(AL_CodecEncode *pCodecEncode)
{
	AL_Assert(pCodecEncode);
	Fifo_Decommit(&pCodecEncode->m_StreamFifo);
	Fifo_Decommit(&pCodecEncode->m_SrcFifo);
	return 0;
}

int AL_Codec_Encode_GetStream(AL_CodecEncode *pCodecEncode, TBuffer **pStream, TBuffer **pSource)
{
	AL_Assert(pCodecEncode && pStream);
	*pStream =
	        static_cast<TBuffer *>(Fifo_Dequeue(&pCodecEncode->m_StreamFifo, AL_WAIT_FOREVER));
	*pSource = static_cast<TBuffer *>(Fifo_Dequeue(&pCodecEncode->m_SrcFifo, AL_WAIT_FOREVER));
	if (*pStream && *pSource)
		return 0;
	// Half a pair cannot be handed out (a commit fell between the two queue calls of the
	// callback): the stream goes back to the encoder, the source to its pool.
	if (*pStream) {
		AL_Encoder_PutStreamBuffer(pCodecEncode->m_hEnc, *pStream);
		AL_Buffer_Unref(*pStream);
		*pStream = nullptr;
	}
	if (*pSource) {
		AL_Buffer_Unref(*pSource);
		*pSource = nullptr;
	}
	return -1;
}

int AL_Codec_Encode_ReleaseStream(AL_CodecEncode *pCodecEncode, TBuffer *pStream, TBuffer *pSource)
{
	AL_Buffer_Unref(pSource);
	AL_Encoder_PutStreamBuffer(pCodecEncode->m_hEnc, pStream);
	AL_Buffer_Unref(pStream);
	return 0;
}
}
