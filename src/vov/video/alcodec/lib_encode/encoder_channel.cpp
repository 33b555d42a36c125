/*
 * Builds an encoder in two steps and takes it apart again. The first step makes the handle, the
 * zeroed context and the settings memory; the second copies and completes the settings, fills the
 * EP1 buffer and opens the scheduler channel. The codec's operations must be installed between the
 * two, since the second step starts by checking for them. A failure in the second step goes
 * through the normal channel teardown, which tests what exists and so copes with a half-built
 * channel.
 */
#include <cstdio>
#include <cstring>

#include "src/vov/video/alcodec/lib_common/buf_common.h"
#include "src/vov/video/alcodec/lib_common/buffer_api.h"
#include "src/vov/video/alcodec/lib_common/param_words.h"
#include "src/vov/video/alcodec/lib_common_enc/enc_buffers.h"
#include "src/vov/video/alcodec/lib_common_enc/enc_utils.h"
#include "src/vov/video/alcodec/lib_common_enc/watermark.h"
#include "src/vov/video/alcodec/lib_encode/encoder.h"
#include "src/vov/video/alcodec/lib_encode/encoder_ops.h"
#include "src/vov/video/alcodec/lib_encode/encoder_traces.h"
#include "src/vov/video/alcodec/lib_rtos/rtos_assert.h"
#include "src/vov/video/alcodec/lib_rtos/rtos_lock.h"

namespace {

constexpr uint32_t kOptionClipRanges = 1u << 17;
constexpr uint32_t kOptionQpTable = 1u << 0;
constexpr uint32_t kOptionAlways = 1u << 2;
constexpr uint32_t kOptionQpCtrl = 1u << 3;
constexpr uint32_t kOptionQpCtrlAuto = 1u << 4;
constexpr uint32_t kLdaAuto = 3;
constexpr uint32_t kLdaFile = 0x80;
constexpr uint32_t kLdaBuiltIn = 1;
using alcodec::param_words::kLdaDefault;
constexpr uint32_t kLdaLowDelay = 2;
using alcodec::param_words::kGopDefault;
constexpr uint32_t kGopLowDelay = 8;
// Starting count of PendingEncodings, one less than the number of frame records.
constexpr int32_t kInFlight = AL_ENC_NUM_FRAME_RECORDS - 1;
constexpr const char *kLambdaFile = "./Lambdas.hex";

// Bits are only added, so those the caller set remain. With eQpCtrlMode 2 and eQpTableMode 1 the
// added bits are 0x8, 0x10, 0x1 and 0x4, together 0x1D. Clip ranges count only with their option
// bit and are zeroed otherwise.
void set_option_bits(TEncSettings &s)
{
	TEncChanParam &ch = s.tChParam[0];
	if (ch.eEncOptions & kOptionClipRanges) {
		ch.uClipHrzRange = s.uClipHrzRange;
		ch.uClipVrtRange = s.uClipVrtRange;
	} else {
		ch.uClipHrzRange = 0;
		ch.uClipVrtRange = 0;
	}
	if (s.eQpCtrlMode == 1 || s.eQpCtrlMode == 2)
		ch.eEncOptions |= kOptionQpCtrl;
	if (s.eQpCtrlMode == 2)
		ch.eEncOptions |= kOptionQpCtrlAuto;
	if (s.eQpTableMode == 1)
		ch.eEncOptions |= kOptionQpTable;
	ch.eEncOptions |= kOptionAlways;
}

// Replaces only the automatic mode; a mode chosen by the caller stays. With eRCMode 0, a default
// GOP of length 30 and no B pictures gives kLdaLowDelay; the same GOP under eRCMode 1 gives
// kLdaDefault.
void resolve_lambda_mode(TEncChanParam &ch)
{
	const TGopParam &gop = ch.tGopParam;
	if (ch.eLdaCtrlMode != kLdaAuto)
		return;
	bool bLowDelayP = (gop.eMode & kGopDefault) && gop.uGopLength >= 2 && gop.uNumB == 0;
	bool bConstQp = ch.tRCParam.eRCMode == 0;
	ch.eLdaCtrlMode =
	        bConstQp && (bLowDelayP || gop.eMode == kGopLowDelay) ? kLdaLowDelay : kLdaDefault;
}

void set_golden_frequency(TEncChanParam &ch)
{
	TGopParam &gop = ch.tGopParam;
	const TRCParam &rc = ch.tRCParam;
	// Starts from 0, which remains unless golden references are asked for or the low-delay lambda
	// mode is on, and the GOP mode is one of the two below. A configured frequency under -1
	// selects the built-in 4 or 5.
	gop.uFreqGoldenRef = 0;
	if (ch.eLdaCtrlMode != kLdaLowDelay && !rc.bUseGoldenRef)
		return;
	if ((gop.eMode & kGopDefault) && gop.uNumB == 0)
		gop.uFreqGoldenRef =
		        uint8_t(rc.uGoldenRefFrequency < -1 ? 4 : rc.uGoldenRefFrequency);
	else if (gop.eMode == kGopLowDelay)
		gop.uFreqGoldenRef =
		        uint8_t(rc.uGoldenRefFrequency < -1 ? 5 : rc.uGoldenRefFrequency);
}

// On failure it leaves behind what it has made; the channel teardown tests each piece before
// releasing it.
bool init_sync(TEncCtx *pCtx)
{
	pCtx->Mutex = Rtos_CreateMutex();
	pCtx->StreamMutex = Rtos_CreateMutex();
	if (!pCtx->Mutex || !pCtx->StreamMutex)
		return false;
	if (!IntFifo_Init(&pCtx->iFifo, AL_ENC_NUM_FRAME_RECORDS))
		return false;
	// The fifo starts out full with the numbers from 1 up, so 0 is not among them.
	for (int32_t i = 1; i <= AL_ENC_NUM_FRAME_RECORDS; i++)
		IntFifo_Queue(&pCtx->iFifo, i, 0);
	return true;
}

// A codec that matches none leaves the context's operations null, and CreateChannel then fails
// with AL_ERROR.
void select_codec(TEncCtx *pCtx, uint32_t uCodec)
{
	if (uCodec == AL_CODEC_AVC)
		AL_AVC_InitEncoderOps(pCtx);
	else if (uCodec == AL_CODEC_HEVC)
		AL_HEVC_InitEncoderOps(pCtx);
	else if (uCodec == AL_CODEC_JPEG)
		AL_JPEG_InitEncoderOps(pCtx);
}

// The lambda table the mode asks for goes into EP1; false when its file is missing or short.
bool load_lambdas(TEncChanParam &ch, TBufferEP &ep1)
{
	if (ch.eLdaCtrlMode == kLdaFile)
		return LoadLambdaFile(kLambdaFile, &ep1);
	if (ch.eLdaCtrlMode == kLdaBuiltIn) {
		CopyDefaultLambdas(&ep1);
		// Once the built-in table is in EP1, the mode is the same as for a table read from the
		// file. This must happen before the scheduler channel is created from these settings.
		ch.eLdaCtrlMode = kLdaFile;
	}
	return true;
}

// Releases the channel's parts but not the handle, which the creator still has to destroy.
uint32_t fail(TEncCtx *pCtx, uint32_t eError)
{
	AL_Common_Encoder_DestroyChannel(pCtx);
	return eError;
}

// The scheduler channel is closed first, and only then are the buffers queued for it handed back:
// streams with a null source, sources with a null stream. The callback may be unset, as it is
// while creation is still failing.
void stop_layer(TEncCtx *pCtx, TLayerCtx &layer, int iLayerId)
{
	if (layer.hChannel)
		pCtx->pScheduler->vtable->DestroyChannel(pCtx->pScheduler, layer.hChannel);
	layer.hChannel = nullptr;
	const TEndEncodingCallBack &cb = layer.callback;
	bool bShared = pCtx->pSharedCtx != nullptr;
	for (int32_t n = 0; !bShared && n < layer.iNumStreamSent; n++) {
		// Walks the ring from the oldest buffer: if iCurStreamRecv is the last slot and two are
		// queued, the second comes from slot 0. The reference is dropped after the callback, so
		// the buffer is still held during it.
		TBuffer *pStream =
		        layer.StreamSent[(layer.iCurStreamRecv + n) % AL_ENC_MAX_STREAM_BUFFERS];
		if (cb.func)
			cb.func(cb.userParam, pStream, nullptr, iLayerId);
		AL_Buffer_Unref(pStream);
	}
	layer.iCurStreamRecv = layer.iCurStreamSent;
	layer.iNumStreamSent = 0;
	// This list belongs to the context, not to a layer, so the first layer stopped returns the
	// sources of all.
	for (TSourceSent &sent : pCtx->SourceSent) {
		if (!sent.pSrc)
			continue;
		if (cb.func)
			cb.func(cb.userParam, nullptr, sent.pSrc, iLayerId);
		RemoveSourceSent(pCtx, sent.pSrc, sent.pFrameRecord);
	}
}

} // namespace

extern "C" {

// The channel remembers each picture size it has encoded at; a full table gives up entry 0.
uint8_t AL_Encoder_ResolutionIndex(TEncCtx *pCtx, uint32_t uWidth, uint32_t uHeight)
{
	for (uint8_t i = 0; i < AL_ENC_MAX_RESOLUTIONS; i++) {
		TResolution &r = pCtx->resolutions[i];
		if (r.uWidth == uWidth && r.uHeight == uHeight)
			return i;
		// Entries fill from the front, so the first 0x0 entry ends the search. Starting empty,
		// 1920x1080 takes 0, 1280x720 takes 1, and 1920x1080 again finds 0.
		if (r.uWidth == 0 && r.uHeight == 0) {
			r = {uWidth, uHeight};
			return i;
		}
	}
	pCtx->resolutions[0] = {uWidth, uHeight};
	return 0;
}

AL_HEncoder AL_Common_Encoder_Create(TAllocator *pAlloc)
{
	auto *hEnc = static_cast<TEncoder *>(Rtos_Malloc(sizeof(TEncoder)));
	if (!hEnc)
		return nullptr;
	hEnc->pCtx = static_cast<TEncCtx *>(Rtos_Malloc(sizeof(TEncCtx)));
	if (!hEnc->pCtx) {
		Rtos_Free(hEnc);
		return nullptr;
	}
	// Must come before anything that can fail: the teardown decides by null pointers and handles
	// what there is to release.
	std::memset(hEnc->pCtx, 0, sizeof(TEncCtx));
	TEncCtx *pCtx = hEnc->pCtx;
	pCtx->pTrace = AL_EncTrace_CreateSettings();
	if (!pCtx->pTrace) {
		AL_Common_Encoder_Destroy(hEnc);
		return nullptr;
	}
	// The settings live in allocator memory because the scheduler receives them by this descriptor
	// when the channel is created.
	if (!MemDesc_AllocNamed(&pCtx->tSettingsMemDesc, pAlloc, sizeof(TEncSettings), "unknown")) {
		AL_Common_Encoder_Destroy(hEnc);
		return nullptr;
	}
	pCtx->pSettings = reinterpret_cast<TEncSettings *>(pCtx->tSettingsMemDesc.pVirtualAddr);
	TLayerCtx &layer = pCtx->tLayerCtx[0];
	layer.pSettingsVirt = pCtx->tSettingsMemDesc.pVirtualAddr;
	layer.uSettingsPhys = pCtx->tSettingsMemDesc.uPhysicalAddr;
	layer.uSettingsSize = pCtx->tSettingsMemDesc.uSize;
	layer.pSettingsAllocator = pAlloc;
	std::memset(pCtx->pSettings, 0, sizeof(TEncSettings));
	return hEnc;
}

uint32_t AL_Common_Encoder_CreateChannel(AL_HEncoder hEnc, TScheduler *pScheduler,
                                         TAllocator *pAlloc, TEncSettings const *pSettings)
{
	// The teardown takes a layer count of 0 as nothing to do, so a channel built with 0 layers
	// would not be released.
	AL_Assert(pSettings->NumLayer > 0);
	TEncCtx *pCtx = hEnc->pCtx;
	if (!pCtx->encoder.initHighLevelSyntax)
		return fail(pCtx, AL_ERROR);
	TEncSettings &s = *pCtx->pSettings;
	s = *pSettings;
	TEncChanParam &ch = s.tChParam[0];
	// The copied settings may hold the caller's pointer, which the teardown would free. It is
	// cleared before the first step that can fail.
	ch.pWatermark = nullptr;
	if (ch.bEnableWatermark) {
		ch.pWatermark = watermark_init();
		if (!ch.pWatermark) {
			std::fprintf(stderr, "watermark_init failed\n");
			// A missing watermark is not fatal: the channel is created without one.
			ch.bEnableWatermark = 0;
		}
	}
	set_option_bits(s);
	// The lambda mode must be settled first, because the golden frequency depends on the result.
	resolve_lambda_mode(ch);
	set_golden_frequency(ch);
	pCtx->pScheduler = pScheduler;
	TLayerCtx &layer = pCtx->tLayerCtx[0];
	if (!MemDesc_AllocNamed(&layer.tBufEP1.tMD, pAlloc, AL_GetAllocSizeEP1(), "ep1"))
		return fail(pCtx, AL_ERR_NO_MEMORY);
	layer.tBufEP1.uFlags = 0;
	AL_SrcBufferChecker_Init(&layer.tSrcBufferChecker, &ch);
	pCtx->seiData.uInitialCpbRemovalDelay = ch.tRCParam.uInitialRemDelay;
	if (!init_sync(pCtx))
		return fail(pCtx, AL_ERR_NO_MEMORY);
	pCtx->encoder.initHighLevelSyntax(pCtx, &ch, pSettings);
	// The scheduler passes this record to EndEncoding, so it sits in the context and not on the
	// stack.
	layer.tCbUserParam = {pCtx, 0};
	AL_Encoder_ResolutionIndex(pCtx, ch.uEncWidth, ch.uEncHeight);
	pCtx->iNumRefFrames = AL_GetNumRefFrames(&ch);
	if (!pCtx->encoder.updateParameterSets(pCtx, 0, 1))
		return fail(pCtx, AL_ERROR);
	layer.tBufEP1.uFlags = 0;
	// The buffer is cleaned before the lambda and scaling tables go in; cleaning it afterwards
	// would lose them.
	AL_CleanupMemory(layer.tBufEP1.tMD.pVirtualAddr, layer.tBufEP1.tMD.uSize);
	if (!load_lambdas(ch, layer.tBufEP1))
		return fail(pCtx, AL_ERROR);
	pCtx->encoder.preprocessScalingList(pCtx, &layer.tBufEP1);
	TFrameEndCallBack tEnd = {EndEncoding, &layer.tCbUserParam};
	uint32_t eResult = pScheduler->vtable->CreateChannel(
	        pScheduler, &layer.hChannel, &pCtx->tSettingsMemDesc, &layer.tBufEP1, &tEnd);
	// Results from 1 to 127 are warnings: the channel is kept and the code is returned to the
	// caller at the end.
	if (AL_IS_ERROR_CODE(eResult))
		return fail(pCtx, eResult);
	pScheduler->vtable->SetTraceCallBack(pScheduler, layer.hChannel, AL_Encoder_TraceCallBack,
	                                     pCtx);
	pCtx->PendingEncodings = Rtos_CreateSemaphore(kInFlight);
	if (!pCtx->PendingEncodings)
		return fail(pCtx, AL_ERR_NO_MEMORY);
	// The channel set-up settled the PPS bits; the header area is measured again with them.
	pCtx->uPpsParamR = (ch.uPpsParam >> 4) & 0xF;
	// This size is part of the stream offset, so it must be final before the caller gets the
	// handle.
	pCtx->uHeaderSize = 0;
	if (!pCtx->encoder.updateParameterSets(pCtx, 0, 1))
		return fail(pCtx, AL_ERROR);
	// The values at creation become the ceilings for later changes of the B-picture count and the
	// frame rate.
	pCtx->uMaxNumB = ch.tGopParam.uNumB;
	pCtx->uMaxFrameRate = ch.tRCParam.uFrameRate;
	return eResult;
}

void AL_Common_Encoder_DestroyChannel(TEncCtx *pCtx)
{
	TEncSettings *pSettings = pCtx->pSettings;
	// A count of 0 means that no settings were copied yet or that the channel is already gone.
	// This lets Destroy run after a failed creation has done the teardown.
	if (!pSettings || pSettings->NumLayer == 0)
		return;
	for (int32_t i = 0; i < AL_ENC_MAX_LAYER && i < pSettings->NumLayer; i++)
		stop_layer(pCtx, pCtx->tLayerCtx[i], i);
	// The locks are deleted after the layers have stopped, when the scheduler channels that call
	// back into this context are closed.
	if (pCtx->Mutex)
		Rtos_DeleteMutex(pCtx->Mutex);
	pCtx->Mutex = nullptr;
	if (pCtx->StreamMutex)
		Rtos_DeleteMutex(pCtx->StreamMutex);
	pCtx->StreamMutex = nullptr;
	if (pCtx->PendingEncodings)
		Rtos_DeleteSemaphore(pCtx->PendingEncodings);
	pCtx->PendingEncodings = nullptr;
	for (TLayerCtx &layer : pCtx->tLayerCtx)
		if (layer.tBufEP1.tMD.hAllocBuf)
			MemDesc_Free(&layer.tBufEP1.tMD);
	// Freed only here: the channel manager marks pictures with it until its channel is gone,
	// and the copy that holds it is cleared below (also when the creation fails).
	for (int32_t i = 0; i < AL_ENC_MAX_LAYER && i < pSettings->NumLayer; i++) {
		TEncChanParam &ch = pSettings->tChParam[i];
		watermark_free(ch.pWatermark);
		ch.pWatermark = nullptr;
		ch.bEnableWatermark = 0;
	}
	if (pCtx->iFifo.pSlots)
		IntFifo_Deinit(&pCtx->iFifo);
	// Also sets NumLayer to 0, which turns a second teardown into a no-op.
	std::memset(pSettings, 0, sizeof *pSettings);
}

void AL_Common_Encoder_Destroy(AL_HEncoder hEnc)
{
	TEncCtx *pCtx = hEnc->pCtx;
	// The channel goes before the settings memory, because its teardown reads and clears the
	// settings.
	if (pCtx->pSettings)
		AL_Common_Encoder_DestroyChannel(pCtx);
	if (pCtx->tSettingsMemDesc.hAllocBuf)
		MemDesc_Free(&pCtx->tSettingsMemDesc);
	AL_EncTrace_DestroySettings(pCtx->pTrace);
	Rtos_Free(pCtx);
	Rtos_Free(hEnc);
}

// Reading does not reset the error, and the setters do not clear it on success, so it is
// meaningful only right after a call that failed.
uint32_t AL_Common_Encoder_GetLastError(AL_HEncoder hEnc)
{
	TEncCtx *pCtx = hEnc->pCtx;
	alcodec::RtosLock guard(pCtx->Mutex);
	return pCtx->eError;
}

void SetLastError(TEncCtx *pCtx, uint32_t eError)
{
	alcodec::RtosLock guard(pCtx->Mutex);
	pCtx->eError = eError;
}

// JPEG streams start at 0. For the other codecs the hardware starts behind the measured headers
// and the prefix SEI room, so the result is valid only after the channel's creation.
uint32_t AL_Common_Encoder_GetStreamOffset(TEncCtx const *pCtx, int iLayerId)
{
	const TEncChanParam &ch = pCtx->pSettings->tChParam[iLayerId];
	if (AL_GET_CODEC(ch.eProfile) == AL_CODEC_JPEG)
		return 0;
	return pCtx->uHeaderSize + AL_PREFIX_SEI_ROOM;
}

uint32_t AL_Encoder_Create(AL_HEncoder *phEnc, TScheduler *pScheduler, TAllocator *pAlloc,
                           TEncSettings const *pSettings, AL_PFN_EndEncodingCallBack pfnCallBack,
                           void *pUserParam)
{
	if (!pSettings)
		return AL_ERROR;
	AL_HEncoder hEnc = AL_Common_Encoder_Create(pAlloc);
	if (!hEnc)
		return AL_ERR_NO_MEMORY;
	select_codec(hEnc->pCtx, AL_GET_CODEC(pSettings->tChParam[0].eProfile));
	uint32_t eResult = AL_Common_Encoder_CreateChannel(hEnc, pScheduler, pAlloc, pSettings);
	if (AL_IS_ERROR_CODE(eResult)) {
		AL_Common_Encoder_Destroy(hEnc);
		*phEnc = nullptr;
		return eResult;
	}
	// Set only once creation has succeeded, so a failed creation never calls the user. Without a
	// callback, func stays null from the zeroed context.
	if (pfnCallBack)
		hEnc->pCtx->tLayerCtx[0].callback = {pfnCallBack, pUserParam};
	*phEnc = hEnc;
	return eResult;
}

void AL_Encoder_Destroy(AL_HEncoder hEnc)
{
	AL_Common_Encoder_Destroy(hEnc);
}

uint32_t AL_Encoder_GetLastError(AL_HEncoder hEnc)
{
	return AL_Common_Encoder_GetLastError(hEnc);
}

uint32_t AL_Encoder_GetStreamOffset(AL_HEncoder hEnc)
{
	return AL_Common_Encoder_GetStreamOffset(hEnc->pCtx, 0);
}
}
