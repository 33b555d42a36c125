/*
 * Builds and tears down one encoding channel. Creation works on a private copy of the caller's
 * block: it validates the copy, creates the encoder, then the stream pool, the two output queues
 * and the source pool, lends the stream buffers to the encoder and enters the channel in the
 * codec's slot table last. A failure on the way ends in one release routine, which reads the
 * handles and flags set so far to undo just what exists. Destruction flushes the encoder first and
 * keeps emptying the queues meanwhile, because queued pairs hold buffers that both the encoder and
 * the pools need back.
 */
#include <unistd.h>

#include <cstdio>
#include <new>

#include "platform/fixed_path.h"
#include "src/vov/video/alcodec/lib_codec/codec_object.h"
#include "src/vov/video/alcodec/lib_codec/codec_validate.h"
#include "src/vov/video/alcodec/lib_codec/pool_config.h"
#include "src/vov/video/alcodec/lib_common/picture_meta.h"
#include "src/vov/video/alcodec/lib_common_enc/enc_buffers.h"
#include "src/vov/video/alcodec/lib_common_enc/error_text.h"
#include "src/vov/video/alcodec/lib_common_enc/ip_enc_fourcc.h"
#include "src/vov/video/alcodec/lib_common_enc/settings.h"
#include "src/vov/video/alcodec/lib_common_enc/settings_dump.h"
#include "src/vov/video/alcodec/lib_fpga/board_mips.h"
#include "src/vov/video/alcodec/lib_rtos/rtos_assert.h"
#include "src/vov/video/alcodec/lib_rtos/rtos_lock.h"

namespace {

// Only the existence of this path is tested, at each creation; the content does not matter. When
// it exists, the validated settings are dumped before the encoder is created.
constexpr const char *kDumpMarker = "/tmp/dumpEncParam";

// Undoes creation in the order that keeps every reference valid: the encoder still holds
// stream buffers of the pool, so it goes first.
void release(AL_CodecEncode *p)
{
	if (p->m_hEnc)
		AL_Encoder_Destroy(p->m_hEnc);
	// One flag covers both queues, so it is set only once both are initialised. They go after the
	// encoder, whose callback queues into them.
	if (p->m_bFifos) {
		Fifo_Deinit(&p->m_StreamFifo);
		Fifo_Deinit(&p->m_SrcFifo);
	}
	if (p->m_bSrcPool)
		AL_BufPool_Deinit(&p->m_SrcBufPool);
	if (p->m_bStreamPool)
		AL_BufPool_Deinit(&p->m_StreamBufPool);
	// The end-of-encoding callback sets this event, so it must outlive the encoder.
	if (p->m_hEndEvent)
		Rtos_DeleteEvent(p->m_hEndEvent);
	if (p->m_hParamMutex)
		Rtos_DeleteMutex(p->m_hParamMutex);
	// The hooks on the source buffers point into this array, so it is freed after their pool. It
	// may still be null here, which delete[] accepts.
	delete[] p->m_pSrcFrames;
	delete p;
}

// For failures that have printed nothing yet; P is gone when this returns. The value can be
// returned directly as the result of the creation.
int fail(AL_CodecEncode *p, const char *pLine)
{
	std::fputs(pLine, stderr);
	release(p);
	return -1;
}

// An early test that spares the work of building a channel with no place for it. It reserves
// nothing: the lock is dropped on return, so register_channel searches again and can still fail.
bool has_free_slot(AL_Codec *pCodec)
{
	alcodec::RtosLock guard(pCodec->hMutex);
	for (AL_CodecEncode *pEncode : pCodec->pEncodes)
		if (!pEncode)
			return true;
	return false;
}

// The slot kept in the channel counts from 1, so that 0, its value after creation, means not
// registered: table index 0 gives slot 1.
bool register_channel(AL_CodecEncode *p)
{
	AL_Codec *pCodec = p->m_pCodec;
	alcodec::RtosLock guard(pCodec->hMutex);
	for (int i = 0; i < AL_CODEC_MAX_ENCODES; i++) {
		if (!pCodec->pEncodes[i]) {
			pCodec->pEncodes[i] = p;
			p->m_iSlot = i + 1;
			Rtos_AtomicIncrement(&pCodec->iNumEncodes);
			return true;
		}
	}
	return false;
}

void unregister_channel(AL_CodecEncode *p)
{
	AL_Codec *pCodec = p->m_pCodec;
	alcodec::RtosLock guard(pCodec->hMutex);
	int iSlot = p->m_iSlot;
	// The entry must still be this channel's own before it is cleared. Slot 0 fails the range
	// test, so calling this for an unregistered channel, or twice, leaves the count right.
	if (iSlot >= 1 && iSlot <= AL_CODEC_MAX_ENCODES && pCodec->pEncodes[iSlot - 1] == p) {
		pCodec->pEncodes[iSlot - 1] = nullptr;
		p->m_iSlot = 0;
		Rtos_AtomicDecrement(&pCodec->iNumEncodes);
	}
}

// Serves the encoder and the stream buffers. A pool id of 0 or more selects that pool's allocator,
// -1 the codec's DMA allocator.
TAllocator *channel_allocator(AL_CodecEncode *p)
{
	int iPool = VOV_Encoder_GetPool(int(p->m_tCodecParam.uChnNum));
	return iPool >= 0 ? AL_Pool_GetAllocator(iPool) : p->m_pCodec->pDmaAllocator;
}

// A channel that is not JPEG publishes its two context words in the caller's own block, not in the
// channel's copy, so the caller can pass them on when it creates a sharing JPEG channel. That
// channel reads them from its block here.
bool share_jpeg(AL_CodecEncode *p, AL_CodecParam *pCaller)
{
	uint32_t uCodec = AL_GET_CODEC(p->m_tCodecParam.tEncSettings.tChParam[0].eProfile);
	if (uCodec != AL_CODEC_JPEG) {
		pCaller->pStreamMngrCtx = AL_Codec_Encode_GetStreamMngrCtx(p->m_hEnc);
		pCaller->pEncCtx =
		        reinterpret_cast<uintptr_t>(AL_Codec_Encode_GetHandle(p->m_hEnc));
		return true;
	}
	if (pCaller->bJpegShare != 1)
		return true;
	if (AL_Codec_Encode_SetSharedStreamMngrCtx(p->m_hEnc, pCaller) != 0 ||
	    AL_Codec_Encode_SetSharedEncCtx(p->m_hEnc, pCaller) != 0) {
		std::printf("Jpeg Set StreamMngrCtx failed\n");
		return false;
	}
	std::printf("set jpeg streamMngCtx suceess\n");
	return true;
}

bool make_stream_pool(AL_CodecEncode *p, TAllocator *pAlloc)
{
	AL_CodecParam &param = p->m_tCodecParam;
	AL_GetStreamBufPoolConfig(&p->m_StreamBufPoolConfig, &param.tEncSettings, 0,
	                          param.bEmptyStreamBuf, uint32_t(param.iNumBuf));
	if (AL_Codec_IsSharingJpeg(&param)) {
		// The pictures go into the video channel's buffers: no pool takes the template.
		TMetaData *pTemplate = p->m_StreamBufPoolConfig.pMetaData;
		// The template is destroyed just below; clearing the field first leaves no stale pointer
		// in the configuration, which lives as long as the channel.
		p->m_StreamBufPoolConfig.pMetaData = nullptr;
		if (pTemplate)
			pTemplate->MetaDestroy(pTemplate);
		return true;
	}
	// Without its template a stream buffer would reach the encoder with no sections record.
	if (!p->m_StreamBufPoolConfig.pMetaData ||
	    !AL_BufPool_Init(&p->m_StreamBufPool, pAlloc, &p->m_StreamBufPoolConfig))
		return false;
	// Set before the picture metadata is added, so that a failure there still has the pool
	// released.
	p->m_bStreamPool = true;
	if (!param.bPictureMeta)
		return true;
	TPictureMetaData *pTemplate = AL_PictureMetaData_Create();
	if (!pTemplate)
		return false;
	// Every buffer gets a clone, so the template is destroyed here whether or not this succeeded.
	bool bAdded = AL_BufPool_AddMetaData(&p->m_StreamBufPool, &pTemplate->tMeta);
	pTemplate->tMeta.MetaDestroy(&pTemplate->tMeta);
	return bAdded;
}

// An alignment of 0 or 1 counts as 8. With 1080 rows and an alignment of 16 the result is 1095 /
// 16 * 16 = 1088. The sum is done in 64 bits so that a large height cannot wrap.
uint32_t round_rows(uint32_t uHeight, uint32_t uAlign)
{
	uint64_t a = uAlign < 2 ? 8 : uAlign;
	return uint32_t((uint64_t(uHeight) + a - 1) / a * a);
}

// The bytes a frame attached without a copy must hold: each plane up to the last row the source
// checker lets the core read.
uint64_t min_frame_bytes(const TPixMapBufPoolConfig &cfg, const TEncChanParam &ch)
{
	// Rows are rounded to 8 here whatever alignment the pool uses, so 1080 rows stay 1080 even
	// when the buffers are laid out for 1088.
	uint64_t uRows = round_rows(ch.uSrcHeight, 8);
	AL_EChromaMode eChroma = AL_EChromaMode(AL_GET_CHROMA_MODE(ch.ePicFormat));
	uint64_t uEnd = 0;
	for (int i = 0; i < cfg.iNbPlanes; i++) {
		const TPlaneDescription &plane = cfg.tPlanesDesc[i];
		uint64_t uPlaneRows = uRows;
		if (plane.ePlaneId == AL_PLANE_UV && eChroma == AL_CHROMA_4_2_0)
			uPlaneRows = uRows / 2;
		else if (plane.ePlaneId != AL_PLANE_Y && plane.ePlaneId != AL_PLANE_UV)
			uPlaneRows = 0;
		// The furthest plane end counts, not the sum, since the offsets already include any gap
		// between planes. For 4:2:0 with a pitch of 1920, 1080 rows and a UV plane at offset
		// 2088960, the end is 2088960 + 1920 * 540 = 3125760.
		uint64_t uPlaneEnd = uint64_t(plane.iOffset) + uint64_t(plane.iPitch) * uPlaneRows;
		uEnd = uPlaneEnd > uEnd ? uPlaneEnd : uEnd;
	}
	return uEnd;
}

bool make_source_pool(AL_CodecEncode *p)
{
	AL_CodecParam &param = p->m_tCodecParam;
	const TEncChanParam &ch = param.tEncSettings.tChParam[0];
	TEncSrcInfo info;
	AL_GetSrcInfo(&info, &param.tEncSettings);
	// With iNumBuf 1 and uNumB 2 the pool holds 4 sources. Once all are in use,
	// AL_Codec_Encode_Process blocks until one comes back.
	p->m_iNumSrcBuf = param.iNumBuf + 1 + ch.tGopParam.uNumB;
	uint32_t uRows = round_rows(ch.uSrcHeight, param.uSrcHeightAlign);
	AL_GetSrcBufPoolConfig(&p->m_SrcBufPoolConfig, &info, ch.eSrcMode,
	                       uint32_t(p->m_iNumSrcBuf), -1, int32_t(uRows), param.bZeroCopySrc);
	p->m_uMinFrameBytes = min_frame_bytes(p->m_SrcBufPoolConfig, ch);
	// Always the codec's DMA allocator, even when the channel has a pool of its own:
	// AL_Codec_Encode_Process attaches or copies frame memory through that same allocator.
	if (!AL_PixMapBufPool_Init(&p->m_SrcBufPool, p->m_pCodec->pDmaAllocator,
	                           &p->m_SrcBufPoolConfig))
		return false;
	p->m_bSrcPool = true;
	// One zeroed record per buffer; AL_Codec_AttachFrameHooks ties record i to the i-th buffer it
	// takes, so the pool must exist and be full by now.
	p->m_pSrcFrames = new (std::nothrow) TSrcFrame[size_t(p->m_iNumSrcBuf)]();
	return p->m_pSrcFrames && AL_Codec_AttachFrameHooks(p);
}

// The only pixel format AL_Codec_Encode_Process will accept. The deeper of luma and chroma
// decides: 8-bit luma with 10-bit chroma gives a 10-bit format.
uint32_t source_fourcc(const TEncChanParam &ch)
{
	TPicFormat tFormat;
	AL_EncGetSrcPicFormat(&tFormat, AL_EChromaMode(AL_GET_CHROMA_MODE(ch.ePicFormat)),
	                      uint8_t(std::max(AL_GET_BITDEPTH_LUMA(ch.ePicFormat),
	                                       AL_GET_BITDEPTH_CHROMA(ch.ePicFormat))),
	                      AL_GetSrcStorageMode(ch.eSrcMode), AL_IsSrcCompressed(ch.eSrcMode));
	return AL_GetFourCC(tFormat);
}

bool hand_stream_buffers(AL_CodecEncode *p)
{
	if (AL_Codec_IsSharingJpeg(&p->m_tCodecParam))
		return true;
	for (uint32_t i = 0; i < p->m_StreamBufPoolConfig.uNumBuf; i++) {
		// All buffers should be free at this point, so an empty pool is a failure; a blocking call
		// would hang the creation instead.
		TBuffer *pStream = AL_BufPool_GetBuffer(&p->m_StreamBufPool, AL_BUF_MODE_NONBLOCK);
		if (!pStream)
			return false;
		bool bTaken = AL_Encoder_PutStreamBuffer(p->m_hEnc, pStream);
		// Drops the reference that AL_BufPool_GetBuffer added. The encoder keeps its own on a
		// buffer it took; a refused one returns to the pool.
		AL_Buffer_Unref(pStream);
		if (!bTaken)
			return false;
	}
	return true;
}

// Pairs the reader never took hold a stream and a source each: the source (whose frame has
// ended) goes back to its pool, the stream to the encoder while pictures wait in it for one, else
// to its pool.
void give_back_queued_pairs(AL_CodecEncode *p, bool bToEncoder)
{
	while (auto *pStream = static_cast<TBuffer *>(Fifo_Dequeue(&p->m_StreamFifo, AL_NO_WAIT))) {
		// The buffer is offered before the pair's reference is dropped, so it cannot slip back to
		// the pool in between.
		if (bToEncoder)
			AL_Encoder_PutStreamBuffer(p->m_hEnc, pStream);
		AL_Buffer_Unref(pStream);
	}
	while (auto *pSrc = static_cast<TBuffer *>(Fifo_Dequeue(&p->m_SrcFifo, AL_NO_WAIT)))
		AL_Buffer_Unref(pSrc);
}

} // namespace

bool AL_Codec_IsSharingJpeg(AL_CodecParam const *pParam)
{
	uint32_t uCodec = AL_GET_CODEC(pParam->tEncSettings.tChParam[0].eProfile);
	return uCodec == AL_CODEC_JPEG && pParam->bJpegShare;
}

extern "C" {

int AL_Codec_Encode_Create(AL_CodecEncode **pHandle, AL_CodecParam *pCodecParam)
{
	AL_Assert(g_pCodec && pCodecParam);
	auto *p = new (std::nothrow) AL_CodecEncode();
	if (!p) {
		std::fputs("malloc AL_CodecEncode failed\n", stderr);
		return -1;
	}
	p->m_pCodec = g_pCodec;
	// Defaults and adjustments land in this copy. The caller's block is changed only by
	// share_jpeg, and the handle is written only on success.
	p->m_tCodecParam = *pCodecParam;
	AL_CodecParam &param = p->m_tCodecParam;
	if (param.iNumBuf < 1)
		param.iNumBuf = 1;
	if (!has_free_slot(g_pCodec))
		return fail(p, "AL_Codec_Encode_Register failed\n");
	TEncSettings &s = param.tEncSettings;
	AL_Settings_SetDefaultParam(&s);
	if (!AL_Codec_ValidateParam(&param)) {
		release(p);
		return -1;
	}
	p->m_tCallBack = {AL_Encoder_EndEncodingCallBack, p};
	p->m_hEndEvent = Rtos_CreateEvent(false);
	p->m_hParamMutex = Rtos_CreateMutex();
	if (!p->m_hEndEvent || !p->m_hParamMutex)
		return fail(p, "Rtos_CreateEvent failed\n");
	if (access(plat::FixedPath(kDumpMarker).c_str(), F_OK) == 0)
		AL_Dump_TEncSettings(&s);
	TAllocator *pAlloc = channel_allocator(p);
	uint32_t eErr = AL_Encoder_Create(&p->m_hEnc, g_pCodec->pScheduler, pAlloc, &s,
	                                  p->m_tCallBack.func, p->m_tCallBack.userParam);
	if (AL_IS_ERROR_CODE(eErr)) {
		std::fprintf(stderr, "AL_Encoder_Create failed, errorCode=%x:%s\n", eErr,
		             AL_ErrorCodeToText(eErr));
		release(p);
		return -1;
	}
	if (!share_jpeg(p, pCodecParam)) {
		release(p);
		return -1;
	}
	const AL_AllocatorVtable &dma = *g_pCodec->pDmaAllocator->vtable;
	// Without all three calls no outside memory can be attached to a buffer. Both options are
	// turned off before the pool configurations read them, and AL_Codec_Encode_Process then copies
	// each frame.
	if (!dma.pfnAllocEmpty || !dma.pfnFreeEmpty || !dma.pfnSetExtraMemory) {
		param.bZeroCopySrc = 0;
		param.bEmptyStreamBuf = 0;
	}
	if (!make_stream_pool(p, pAlloc))
		return fail(p, "AL_BufPool_Init failed\n");
	// Sized by the stream buffer count, which the configuration holds even for a sharing JPEG
	// channel without a stream pool. The callback queues with an unlimited wait, so a queue that
	// is too small would stall it.
	if (!Fifo_Init(&p->m_StreamFifo, int32_t(p->m_StreamBufPoolConfig.uNumBuf)))
		return fail(p, "Fifo_Init failed\n");
	if (!Fifo_Init(&p->m_SrcFifo, int32_t(p->m_StreamBufPoolConfig.uNumBuf))) {
		// The common flag is not set yet, so release would leave this first queue behind.
		Fifo_Deinit(&p->m_StreamFifo);
		return fail(p, "Fifo_Init failed\n");
	}
	p->m_bFifos = true;
	if (!make_source_pool(p))
		return fail(p, "PixMapBufPollInit failed\n");
	p->m_SrcFourCC = source_fourcc(s.tChParam[0]);
	if (!hand_stream_buffers(p))
		return fail(p, "AL_Encoder_PutStreamBuffer failed\n");
	// With -1 the callback skips the picture type; any other value makes it read the type from the
	// stream's metadata and store it here.
	p->m_iLastPicType = param.bPictureMeta ? 9 : -1;
	// Last, so that the table shows only finished channels. Another creation may have taken the
	// last slot since the early test.
	if (!register_channel(p))
		return fail(p, "AL_Codec_Encode_Register failed\n");
	*pHandle = p;
	return 0;
}

void AL_Codec_Encode_Destroy(AL_CodecEncode *pCodecEncode)
{
	AL_Assert(g_pCodec);
	if (!pCodecEncode)
		return;
	AL_CodecEncode *p = pCodecEncode;
	AL_Codec_Encode_Flush(p);
	// The flag decides, not the result of the call above: if AL_Codec_Encode_Process already
	// flushed the channel, this second flush is refused although the end of the first will still
	// come.
	if (p->m_bFlushTaken) {
		// Pairs nobody reads hold stream buffers that the pictures still in the encoder
		// need: they go back to the encoder as they come, or the flush would never end.
		do
			give_back_queued_pairs(p, true);
		while (!p->m_bFlushEnded && Rtos_WaitEvent(p->m_hEndEvent, AL_WAIT_FOREVER));
	} else {
		// No end of the stream will come. The encoder's destruction below ends the pictures
		// still in it, each frame released unfinished; a stream buffer given back now would
		// only start another.
		std::fputs(
		        "AL_Codec_Encode_Destroy: the encoder took no flush, pictures still in it "
		        "are dropped\n",
		        stderr);
	}
	unregister_channel(p);
	AL_Encoder_Destroy(p->m_hEnc);
	// Keeps release from destroying the encoder a second time.
	p->m_hEnc = nullptr;
	// What was queued before and while the encoder went, a picture that was running included.
	give_back_queued_pairs(p, false);
	release(p);
}

int AL_Codec_Encode_GetSrcFrameCntAndSize(AL_CodecEncode *pCodecEncode, uint32_t *pCount,
                                          int32_t *pSize)
{
	*pCount = pCodecEncode->m_SrcBufPoolConfig.uNumBuf;
	*pSize = int32_t(pCodecEncode->m_SrcBufPoolConfig.zBufSize);
	return 0;
}

// The figures come from the configuration, so a sharing JPEG channel reports them too although it
// has no stream pool.
int AL_Codec_Encode_GetStreamCntAndSize(AL_CodecEncode *pCodecEncode, int32_t *pCount,
                                        int32_t *pSize)
{
	*pCount = int32_t(pCodecEncode->m_StreamBufPoolConfig.uNumBuf);
	*pSize = int32_t(pCodecEncode->m_StreamBufPoolConfig.zBufSize);
	return 0;
}
}
