/*
 * Puts a channel object between the encoder and the hardware scheduler, which knows channels by a
 * small id. Creating a channel allocates the buffers the scheduler asks for and hands them over;
 * frames and stream buffers then go in, and finished parts come back through end_of_frame on the
 * interrupt thread. Destruction waits for the scheduler's acknowledgement before any memory goes
 * back. The channel's mutex guards its callback, while its event carries that acknowledgement.
 */
#include "src/vov/video/alcodec/lib_encode/enc_scheduler_cpu.h"

#include <algorithm>
#include <cstring>

#include "src/vov/video/alcodec/lib_common/allocate_named.h"
#include "src/vov/video/alcodec/lib_common/allocator_default.h"
#include "src/vov/video/alcodec/lib_common/pixmap_buffer.h"
#include "src/vov/video/alcodec/lib_common/stream_aux_meta.h"
#include "src/vov/video/alcodec/lib_common_enc/enc_buffers.h"
#include "src/vov/video/alcodec/lib_common_enc/enc_rec_buffer.h"
#include "src/vov/video/alcodec/lib_common_enc/ip_enc_fourcc.h"
#include "src/vov/video/alcodec/lib_rtos/rtos_assert.h"
#include "src/vov/video/alcodec/lib_rtos/rtos_lock.h"

namespace {

constexpr int32_t kNumCore = 1;
constexpr uint32_t kCoreClock = 800000000;
constexpr uint32_t kEncOptionCompressedRec = 1u << 5;

// One per open channel. Its address is both the handle given to the caller and the user pointer
// given to the scheduler, so it must outlive the scheduler's channel.
struct Channel {
	uint8_t uId;
	// Set by destroy_done; whoever destroys the scheduler channel waits on it before freeing this
	// object.
	AL_Event hDone;
	AL_Mutex hMutex;
	TFrameEndCallBack tCallBack;
	// This size, the FourCC, the codec flag, chroma mode and bit depth are worked out once at
	// creation for get_rec_picture to describe pictures with.
	uint32_t uRecFrameSize;
	TFourCC tRecFourCC;
	uint8_t bAvc;
	// The allocator of the channel's buffers; they go back to it when the channel goes.
	TAllocator *pAllocator;
	AL_EChromaMode eChromaMode;
	uint8_t uBitDepth;
};

Channel *channel_of(void *hChannel)
{
	return static_cast<Channel *>(hChannel);
}

// Interrupt thread: the channel's function is cleared under the same mutex before the channel
// goes, so a late call finds nothing to call.
void end_of_frame(void *pUser, uint8_t, const TEncPicStatus *pStatus, uintptr_t uTag1, uintptr_t)
{
	Channel *chan = channel_of(pUser);
	alcodec::RtosLock guard(chan->hMutex);
	// The callback runs with the mutex held, so destroy_channel cannot clear it halfway through a
	// call. The first tag is the stream id that put_stream_buffer handed in.
	if (chan->tCallBack.func)
		chan->tCallBack.func(chan->tCallBack.pUser, pStatus, int32_t(uTag1));
}

void destroy_done(void *pUser, uint8_t)
{
	Rtos_SetEvent(channel_of(pUser)->hDone);
}

void free_buffers(TChannelBufList &list, TAllocator *pAllocator)
{
	for (int32_t i = 0; i < list.iNumBufs; i++)
		pAllocator->vtable->pfnFree(pAllocator, list.hBufs[i]);
	// An emptied list makes a second call harmless and lets the channel id be used again.
	list.iNumBufs = 0;
}

// Also serves a half-built channel: create_channel zeroes the object first, so a missing event or
// mutex reads as null. The device buffers are not released here.
void free_channel(Channel *chan)
{
	if (chan->hDone)
		Rtos_DeleteEvent(chan->hDone);
	if (chan->hMutex)
		Rtos_DeleteMutex(chan->hMutex);
	Rtos_Free(chan);
}

// Appends to the list, so calls for different kinds of buffer can follow one another. On failure
// the buffers allocated so far stay in the list, and the caller has to release them with
// free_buffers.
bool add_buffers(TChannelBufList &list, TAllocator *pAllocator, uint32_t uCount, uint32_t uSize,
                 const char *pName)
{
	for (uint32_t i = 0; i < uCount; i++) {
		if (list.iNumBufs >= AL_SCHEDULER_CPU_MAX_BUFFERS)
			return false;
		AL_HANDLE h = alcodec::allocate_named(pAllocator, uSize, pName);
		if (!h)
			return false;
		list.hBufs[list.iNumBufs++] = h;
	}
	return true;
}

void sched_destroy(TScheduler *pScheduler)
{
	// The encoder scheduler is embedded in the object, so it is shut down before the memory goes.
	// Channel buffers are not freed here; destroy_channel does that.
	AL_SchedulerEnc_Deinit(&pScheduler->tSchedulerEnc);
	Rtos_Free(pScheduler);
}

// Builds the channel in stages, each failure undoing the earlier ones: object, scheduler channel,
// device buffers, then the picture description. The handle is published only at the very end, so a
// failed call leaves it null.
uint32_t create_channel(TScheduler *pScheduler, void **phChannel, const TMemDesc *pSettings,
                        TBufferEP *pEP1, const TFrameEndCallBack *pCallBack)
{
	*phChannel = nullptr;
	auto *chan = static_cast<Channel *>(Rtos_Malloc(sizeof(Channel)));
	if (!chan)
		return AL_ERR_NO_MEMORY;
	std::memset(chan, 0, sizeof *chan);
	chan->pAllocator = pSettings->pAllocator;
	chan->hDone = Rtos_CreateEvent(false);
	chan->hMutex = Rtos_CreateMutex();
	if (!chan->hDone || !chan->hMutex) {
		free_channel(chan);
		return AL_ERR_NO_MEMORY;
	}
	// Stored before the scheduler learns of the channel, because end_of_frame reads it from then
	// on.
	chan->tCallBack = *pCallBack;
	// The parameters are taken from the settings copy in shared memory, not from the caller's own
	// structure.
	auto *pSettingsCopy = reinterpret_cast<TEncSettings *>(pSettings->pVirtualAddr);
	TEncChanParam *pChParam = &pSettingsCopy->tChParam[0];
	TSchedulerEnc *pEnc = &pScheduler->tSchedulerEnc;
	uint32_t eError = 0;
	uint8_t uId = AL_SchedulerEnc_CreateChannel2(pEnc, pChParam, pEP1->tMD.pVirtualAddr,
	                                             end_of_frame, chan, &eError, chan->pAllocator);
	// No scheduler channel exists at this point, so there is nothing to wait for and the object
	// can go at once.
	if (uId == AL_SCHEDULER_NO_CHANNEL) {
		AL_Assert(eError >= 128);
		free_channel(chan);
		return eError;
	}
	chan->uId = uId;
	// The requirements depend on the channel's parameters and are asked for by id, so the channel
	// has to exist first.
	TBufferRequirements req{};
	AL_SchedulerEnc_GetBufferRequirements(&req, pEnc, uId);
	TChannelBufList &list = pScheduler->tBufLists[uId];
	list.iNumBufs = 0;
	// References go in before intermediate buffers; the loop below tells them apart by position
	// alone.
	if (!add_buffers(list, chan->pAllocator, req.uNumRef, req.uRefSize, "ref + rec + mv") ||
	    !add_buffers(list, chan->pAllocator, req.uNumInterm, req.uIntermSize, "interm")) {
		// None of these buffers has been handed to the scheduler yet, so they can go before its
		// channel does.
		free_buffers(list, chan->pAllocator);
		AL_SchedulerEnc_DestroyChannel(pEnc, uId, destroy_done, chan);
		// destroy_done still uses the channel object, so it may be freed only after the event.
		Rtos_WaitEvent(chan->hDone, AL_WAIT_FOREVER);
		free_channel(chan);
		return AL_ERR_NO_MEMORY;
	}
	TAllocator *pAlloc = chan->pAllocator;
	for (int32_t i = 0; i < list.iNumBufs; i++) {
		AL_HANDLE h = list.hBufs[i];
		uint32_t uPhys = pAlloc->vtable->pfnGetPhysicalAddr(pAlloc, h);
		uint8_t *pVirt = pAlloc->vtable->pfnGetVirtualAddr(pAlloc, h);
		// With 3 references and 2 intermediate buffers, indices 0 to 2 go to the reference side
		// and 3 to 4 to the intermediate side.
		if (uint32_t(i) < req.uNumRef)
			AL_SchedulerEnc_PutRefBuffer(pEnc, uId, uPhys, pVirt, req.uRefSize, 0,
			                             uintptr_t(h), 0);
		else
			AL_SchedulerEnc_PutIntermBuffer(pEnc, uId, uPhys, pVirt);
	}
	chan->eChromaMode = AL_EChromaMode(AL_GET_CHROMA_MODE(pChParam->ePicFormat));
	// Pictures are described with one depth for both components, the larger of the two.
	chan->uBitDepth = uint8_t(std::max(AL_GET_BITDEPTH_LUMA(pChParam->ePicFormat),
	                                   AL_GET_BITDEPTH_CHROMA(pChParam->ePicFormat)));
	bool bCompressed = (pChParam->eEncOptions & kEncOptionCompressedRec) != 0;
	chan->uRecFrameSize = GetRasterFrameSize(pChParam->uEncWidth, pChParam->uEncHeight,
	                                         chan->uBitDepth, chan->eChromaMode, bCompressed);
	TPicFormat tRecFormat;
	AL_EncGetRecPicFormat(&tRecFormat, chan->eChromaMode, chan->uBitDepth, bCompressed);
	chan->tRecFourCC = AL_GetRecFourCC(tRecFormat);
	chan->bAvc = AL_GET_CODEC(pChParam->eProfile) == AL_CODEC_AVC;
	*phChannel = chan;
	// Can be non-zero although the channel was created; the null handle, not this code, marks a
	// failure.
	return eError;
}

// The order is what keeps this correct: stop the scheduler channel, wait until it reports the end,
// silence the callback, then free the buffers and the object. Freeing buffers earlier would take
// memory away from a channel still at work.
bool destroy_channel(TScheduler *pScheduler, void *hChannel)
{
	Channel *chan = channel_of(hChannel);
	if (!chan)
		return false;
	AL_SchedulerEnc_DestroyChannel(&pScheduler->tSchedulerEnc, chan->uId, destroy_done, chan);
	bool bDone = Rtos_WaitEvent(chan->hDone, AL_WAIT_FOREVER);
	{
		alcodec::RtosLock guard(chan->hMutex);
		// Taking the mutex waits out a callback in progress; one that comes later finds null.
		chan->tCallBack.func = nullptr;
	}
	free_buffers(pScheduler->tBufLists[chan->uId], chan->pAllocator);
	free_channel(chan);
	return bDone;
}

bool encode_one_frame(TScheduler *pScheduler, void *hChannel, const TEncFrameInfo *pFrameInfo,
                      const TEncRequestInfo *pRequest, const TSrcBufAddrs *pAddrs)
{
	Channel *chan = channel_of(hChannel);
	// A null handle is answered with false, just like a picture the scheduler does not take.
	return chan && AL_SchedulerEnc_EncodeOneFrame(&pScheduler->tSchedulerEnc, chan->uId,
	                                              pFrameInfo, pRequest, pAddrs);
}

bool put_stream_buffer(TScheduler *pScheduler, void *hChannel, TBuffer *pStream, uint64_t uStreamId,
                       uint32_t uOffset)
{
	Channel *chan = channel_of(hChannel);
	if (!chan)
		return false;
	auto *pAux = reinterpret_cast<TStreamAuxMetaData *>(
	        AL_Buffer_GetMetaData(pStream, AL_META_TYPE_STREAM_AUX));
	// The destination buffer is optional: without the metadata or without a buffer in it, a null
	// address is passed on.
	void *pDest = pAux && pAux->pDestBuf ? AL_Buffer_GetData(pAux->pDestBuf) : nullptr;
	// The stream id travels as a tag and returns through end_of_frame as an int32_t, so it has to
	// fit that type to come back unchanged.
	return AL_SchedulerEnc_PutStreamBuffer(
	        &pScheduler->tSchedulerEnc, chan->uId, AL_Buffer_GetPhysicalAddress(pStream),
	        AL_Buffer_GetData(pStream), AL_Buffer_GetSize(pStream), uOffset,
	        uintptr_t(uStreamId), uintptr_t(pDest), pAux);
}

// Wraps a reconstructed picture in a pixel-map buffer without copying its samples. The output is
// written only on success, and the picture then stays taken until release_rec_picture is called.
bool get_rec_picture(TScheduler *pScheduler, void *hChannel, TRecPic *pRecPic, int)
{
	Channel *chan = channel_of(hChannel);
	if (!chan)
		return false;
	TSchedulerEnc *pEnc = &pScheduler->tSchedulerEnc;
	TRecPicture tInfo{};
	if (!AL_SchedulerEnc_GetRecPicture(pEnc, chan->uId, &tInfo))
		return false;
	const TChannelBufList &list = pScheduler->tBufLists[chan->uId];
	TBuffer *pBuf = nullptr;
	// The id indexes the channel's buffer list, so it is checked against the list before use.
	if (tInfo.iBufId >= 0 && tInfo.iBufId < list.iNumBufs)
		pBuf = AL_PixMapBuffer_Create(pEnc->pDmaAllocator, nullptr,
		                              TDimension{tInfo.iWidth, tInfo.iHeight},
		                              chan->tRecFourCC);
	if (!pBuf) {
		// The scheduler has already given the picture out, so it is handed back when it cannot be
		// wrapped; otherwise it would stay taken.
		AL_SchedulerEnc_ReleaseRecPicture(pEnc, chan->uId, uint8_t(tInfo.iBufId));
		return false;
	}
	TPlaneDescription planes[4] = {{AL_PLANE_Y, 0, 0, 0},
	                               {AL_PLANE_UV, 0, 0, 0},
	                               {AL_PLANE_MAP_Y, 0, 0, 0},
	                               {AL_PLANE_MAP_UV, 0, 0, 0}};
	// The two map planes exist only for compressed pictures, so an uncompressed one uses just the
	// first two entries.
	int iNumPlanes = AL_IsCompressed(chan->tRecFourCC) ? 4 : 2;
	for (int i = 0; i < iNumPlanes; i++)
		AL_EncRecBuffer_FillPlaneDesc(&planes[i], tInfo.iWidth, tInfo.iHeight,
		                              chan->eChromaMode, chan->uBitDepth, chan->bAvc);
	// The planes lie in the channel's own device buffer, so the picture's contents must not be
	// relied on after its release.
	AL_PixMapBuffer_AddPlanes(pBuf, list.hBufs[tInfo.iBufId], chan->uRecFrameSize, 0, nullptr,
	                          planes, iNumPlanes);
	pRecPic->pPicture = pBuf;
	pRecPic->tInfo = tInfo;
	return true;
}

bool release_rec_picture(TScheduler *pScheduler, void *hChannel, TRecPic *pRecPic)
{
	Channel *chan = channel_of(hChannel);
	if (!chan)
		return false;
	// Returns the buffer to the scheduler by id; the pixel-map object in pPicture is left as it
	// is.
	AL_SchedulerEnc_ReleaseRecPicture(&pScheduler->tSchedulerEnc, chan->uId,
	                                  uint8_t(pRecPic->tInfo.iBufId));
	return true;
}

bool set_trace_callback(TScheduler *pScheduler, void *hChannel, AL_PFN_Trace pfnTrace, void *pUser)
{
	Channel *chan = channel_of(hChannel);
	if (!chan)
		return false;
	AL_SchedulerEnc_SetTraceCallBack(&pScheduler->tSchedulerEnc, chan->uId, pfnTrace, pUser);
	return true;
}

// The entries are positional and must keep the order of TSchedulerVtable.
constexpr TSchedulerVtable kCpuScheduler = {
        sched_destroy,     create_channel,  destroy_channel,     encode_one_frame,
        put_stream_buffer, get_rec_picture, release_rec_picture, set_trace_callback,
};

} // namespace

extern "C" {

TScheduler *AL_SchedulerCpu_Create(TIpCtrl *pIpCtrl, TAllocator *pDmaAllocator)
{
	auto *pScheduler = static_cast<TScheduler *>(Rtos_Malloc(sizeof(TScheduler)));
	if (!pScheduler)
		return nullptr;
	// Zeroing also leaves the buffer lists of all channels empty.
	std::memset(pScheduler, 0, sizeof *pScheduler);
	pScheduler->vtable = &kCpuScheduler;
	// Two allocators are passed: the default one and the caller's DMA allocator, which
	// get_rec_picture later uses for its pixel-map buffers.
	if (AL_SchedulerEnc_Init(&pScheduler->tSchedulerEnc, AL_GetDefaultAllocator(),
	                         pDmaAllocator, pIpCtrl, kNumCore, kCoreClock) < 0) {
		Rtos_Free(pScheduler);
		return nullptr;
	}
	return pScheduler;
}

void AL_SchedulerCpu_Destroy(TScheduler *pScheduler)
{
	// Goes through the table, so the pointer must not be null and is invalid afterwards.
	pScheduler->vtable->Destroy(pScheduler);
}

uint8_t AL_SchedulerCpu_GetChannelId(void *hChannel)
{
	return hChannel ? channel_of(hChannel)->uId : AL_SCHEDULER_NO_CHANNEL;
}
}
