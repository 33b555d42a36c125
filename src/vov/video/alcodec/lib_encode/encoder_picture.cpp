/*
 * Moves pictures into the scheduler and finished stream buffers back out to the caller. A
 * submitted picture takes a token of PendingEncodings and a frame record from iFifo, and holds
 * references on its source and QP table until its last slice ends. Stream buffers travel
 * separately: they wait in the ring of layer 0, and the slot number handed to the scheduler comes
 * back to EndEncoding to find the buffer again. Mutex guards the records, the ring and the pending
 * requests, and is not held around the scheduler's encode and buffer calls or the user callback.
 */
#include "src/vov/video/alcodec/lib_common/buffer_api.h"
#include "src/vov/video/alcodec/lib_common/picture_meta.h"
#include "src/vov/video/alcodec/lib_common/pixmap_buffer.h"
#include "src/vov/video/alcodec/lib_common/stream_aux_meta.h"
#include "src/vov/video/alcodec/lib_common/stream_meta.h"
#include "src/vov/video/alcodec/lib_encode/encoder.h"
#include "src/vov/video/alcodec/lib_rtos/rtos_assert.h"
#include "src/vov/video/alcodec/lib_rtos/rtos_lock.h"

namespace {

// Bits of a change request's uFlags; each says which value fields of the request are meaningful
// for the picture's headers.
constexpr uint32_t kRequestResolution = 0x200;
constexpr uint32_t kRequestFilterOffsets = 0x400;

TStreamMetaData *stream_meta(TBuffer *pStream)
{
	return reinterpret_cast<TStreamMetaData *>(
	        AL_Buffer_GetMetaData(pStream, AL_META_TYPE_STREAM));
}

bool is_jpeg(const TEncCtx *pCtx, int iLayerId)
{
	return AL_GET_CODEC(pCtx->pSettings->tChParam[iLayerId].eProfile) == AL_CODEC_JPEG;
}

// The context whose stream ring a layer's buffers go through: a sharing JPEG channel's is its
// video channel's.
TEncCtx *ring_owner(TEncCtx *pCtx, int iLayerId)
{
	return is_jpeg(pCtx, iLayerId) && pCtx->pSharedCtx ? pCtx->pSharedCtx : pCtx;
}

// Ends the stream on layers 0 to iLayerId by submitting a null picture to each channel. The end
// flag is set under the lock before the submission, so a layer is ended once even when calls
// overlap. A negative layer has nothing to end and counts as success.
bool flush(TEncCtx *pCtx, int iLayerId)
{
	if (iLayerId < 0)
		return true;
	bool bResult = true;
	TScheduler *pScheduler = pCtx->pScheduler;
	for (int i = 0; i <= iLayerId; i++) {
		{
			alcodec::RtosLock guard(pCtx->Mutex);
			if (pCtx->bEndOfStreamReceived[i])
				continue;
			pCtx->bEndOfStreamReceived[i] = 1;
		}
		// The scheduler call stands left of && so that a failure on one layer does not stop the
		// later layers from being ended; the result still remembers the failure.
		bResult =
		        pScheduler->vtable->EncodeOneFrame(pScheduler, pCtx->tLayerCtx[i].hChannel,
		                                           nullptr, nullptr, nullptr) &&
		        bResult;
	}
	return bResult;
}

uint32_t frame_flags(const TEncSettings &s)
{
	uint32_t uFlags = 0;
	if (s.bForceLoad)
		uFlags |= AL_FRAME_FORCE_LOAD_FLAG;
	if (s.bDisIntra)
		uFlags |= AL_FRAME_DIS_INTRA_FLAG;
	if (s.bDependentSlice)
		uFlags |= AL_FRAME_DEPENDENT_SLICE_FLAG;
	return uFlags;
}

TSrcBufAddrs source_addresses(const TEncChanParam &ch, TBuffer *pSrc)
{
	TSrcBufAddrs addrs{};
	TFourCC tFourCC = AL_PixMapBuffer_GetFourCC(pSrc);
	addrs.uPhysAddrY = AL_PixMapBuffer_GetPlanePhysicalAddress(pSrc, AL_PLANE_Y);
	addrs.uPhysAddrUV = AL_PixMapBuffer_GetPlanePhysicalAddress(pSrc, AL_PLANE_UV);
	addrs.uPitchY = uint32_t(AL_PixMapBuffer_GetPlanePitch(pSrc, AL_PLANE_Y));
	// The map planes are looked up only for compressed formats; for the others these fields keep
	// the zeros of the initialiser.
	if (AL_IsCompressed(tFourCC)) {
		addrs.uPhysAddrMapY = AL_PixMapBuffer_GetPlanePhysicalAddress(pSrc, AL_PLANE_MAP_Y);
		addrs.uPhysAddrMapUV =
		        AL_PixMapBuffer_GetPlanePhysicalAddress(pSrc, AL_PLANE_MAP_UV);
		addrs.uPitchMapUV = uint8_t(AL_PixMapBuffer_GetPlanePitch(pSrc, AL_PLANE_MAP_Y));
	}
	addrs.bMoreThan8Bits = AL_GetBitDepth(tFourCC) > 8;
	// Keeps bits 1 to 3 of the source mode and drops bit 0: mode 6 and mode 7 both give 3.
	addrs.uStorage = uint8_t((ch.eSrcMode >> 1) & 0x7);
	return addrs;
}

// Notes the source in the first free slot without taking a reference: Process has already taken
// it, and RemoveSourceSent drops it. Process calls this with Mutex held, so the lock has to allow
// a second take by the same thread.
void AddSourceSent(TEncCtx *pCtx, TFrameRecord *pRecord, TBuffer *pSrc)
{
	alcodec::RtosLock guard(pCtx->Mutex);
	for (TSourceSent &sent : pCtx->SourceSent) {
		if (!sent.pSrc) {
			sent = {pRecord, pSrc};
			return;
		}
	}
	AL_Assert(0 && "AddSourceSent");
}

// Condenses a request to what the headers need, for the frame record. The request itself is
// cleared at submission, while the sections are written only when the picture ends. Values whose
// flag is not set stay 0.
TEncRequestBytes request_bytes(const TEncRequestInfo &req)
{
	TEncRequestBytes bytes{};
	if (req.uFlags & kRequestResolution) {
		bytes.bResolutionChanged = 1;
		bytes.uResIdx = req.uResIdx;
	}
	if (req.uFlags & kRequestFilterOffsets) {
		bytes.bFilterOffsetsChanged = 1;
		bytes.iBetaOffset = req.iBetaOffset;
		bytes.iTcOffset = req.iTcOffset;
	}
	return bytes;
}

// Gives back what a submission the scheduler refused took: its source and QP table references,
// its frame record and its token. Its change request waits for the next picture, under any
// change made since.
void undo_submission(TEncCtx *pCtx, TFrameRecord *pRecord, int32_t iRecord,
                     const TEncRequestInfo &tRequest, int iLayerId)
{
	// Must come before the record is cleared below, since both the source and the QP table are
	// found through the record.
	RemoveSourceSent(pCtx, pRecord->tFrameInfo.pSrc, pRecord);
	{
		alcodec::RtosLock guard(pCtx->Mutex);
		TEncRequestInfo &pending = pCtx->tLayerCtx[iLayerId].tRequest;
		uint32_t uNewer = pending.uFlags;
		TEncRequestInfo merged = uNewer ? pending : tRequest;
		merged.uFlags = tRequest.uFlags | uNewer;
		pending = merged;
		pRecord->tFrameInfo = {};
	}
	// The record goes back before the token: a Process call woken by the token dequeues at once
	// and must find a record.
	IntFifo_Queue(&pCtx->iFifo, iRecord, 0);
	Rtos_ReleaseSemaphore(pCtx->PendingEncodings);
}

// Copies the picture's status into the buffer's metadata for the callback. Picture and auxiliary
// metadata are optional and skipped when absent; stream metadata is required.
void fill_metadata(TBuffer *pStream, const TEncPicStatus &status)
{
	auto *pPicMeta = reinterpret_cast<TPictureMetaData *>(
	        AL_Buffer_GetMetaData(pStream, AL_META_TYPE_PICTURE));
	if (pPicMeta)
		pPicMeta->ePictureType = status.ePicType;
	TStreamMetaData *pMeta = stream_meta(pStream);
	AL_Assert(pMeta && "pStreamMeta");
	pMeta->uTemporalID = status.uTempId;
	auto *pAux = reinterpret_cast<TStreamAuxMetaData *>(
	        AL_Buffer_GetMetaData(pStream, AL_META_TYPE_STREAM_AUX));
	if (pAux)
		pAux->bLastPart = status.bIsLastSlice;
}

} // namespace

extern "C" {

// Submits one picture, or ends the stream when pFrame is null. It blocks while no token is free,
// so it must not run on the thread that has to deliver the pictures it waits for. On success the
// source and QP table stay referenced until the picture's last slice; on failure no reference is
// kept.
bool AL_Common_Encoder_Process(AL_HEncoder hEnc, TBuffer *pFrame, TBuffer *pQpTable, int iLayerId)
{
	TEncCtx *pCtx = hEnc->pCtx;
	// A refused picture leaves its reason as the last error, so the caller can tell it.
	auto refuse = [pCtx](uint32_t eError) {
		SetLastError(pCtx, eError);
		return false;
	};
	// A negative layer is let past because it has no flag to read; it is meant for a null picture,
	// where flush returns at once. A second end of stream on the same layer is refused here.
	if (iLayerId >= 0) {
		bool bEnded;
		{
			alcodec::RtosLock guard(pCtx->Mutex);
			bEnded = pCtx->bEndOfStreamReceived[iLayerId];
		}
		if (bEnded)
			return refuse(AL_ERR_CMD_NOT_ALLOWED);
	}
	if (!pFrame)
		return flush(pCtx, iLayerId);
	TLayerCtx &layer = pCtx->tLayerCtx[iLayerId];
	if (!AL_SrcBufferChecker_Check(&layer.tSrcBufferChecker, pFrame))
		return refuse(AL_ERR_INVALID_CMD_VALUE);
	// In these two modes the table is mandatory. In other modes one may still be passed, and is
	// then referenced and flagged like a required one.
	bool bNeedQpTable =
	        pCtx->pSettings->eQpTableMode == 1 || pCtx->pSettings->eQpTableMode == 2;
	if (bNeedQpTable && !pQpTable)
		return refuse(AL_ERR_INVALID_CMD_VALUE);
	// All refusals come before this wait, so a refused picture never has a token or a record to
	// give back.
	Rtos_GetSemaphore(pCtx->PendingEncodings, AL_WAIT_FOREVER);
	// The fifo holds record numbers counted from 1, so number 1 means frameRecords[0]. EndEncoding
	// adds the 1 back when it returns the record.
	int32_t iRecord = IntFifo_Dequeue(&pCtx->iFifo, 0);
	AL_Assert(iRecord >= 1 && iRecord <= AL_ENC_NUM_FRAME_RECORDS);
	TFrameRecord &rec = pCtx->frameRecords[iRecord - 1];
	TSrcBufAddrs addrs;
	TEncRequestInfo tRequest;
	{
		// The request hand-off and the settings reads share the setters' lock.
		alcodec::RtosLock guard(pCtx->Mutex);
		const TEncSettings &s = *pCtx->pSettings;
		pCtx->iCurFrameRecord = iRecord - 1;
		rec.tFrameInfo = {};
		rec.tFrameInfo.iFrameIdx = iRecord - 1;
		rec.tFrameInfo.iInitQp = AL_FRAME_INFO_INIT_QP;
		rec.tFrameInfo.uFlags = frame_flags(s);
		rec.pQpTable = pQpTable;
		addrs = source_addresses(s.tChParam[iLayerId], pFrame);
		if (pQpTable) {
			AL_Buffer_Ref(pQpTable);
			rec.tFrameInfo.uFlags |= AL_FRAME_QP_TABLE_FLAG;
			addrs.uPhysAddrQpTable = AL_Buffer_GetPhysicalAddress(pQpTable);
			addrs.pVirtAddrQpTable = AL_Buffer_GetData(pQpTable);
		}
		AL_Buffer_Ref(pFrame);
		rec.tFrameInfo.pSrc = pFrame;
		AddSourceSent(pCtx, &rec, pFrame);
		// Taking and clearing the request under one lock sends a concurrent setter's change either
		// with this picture or with the next one.
		tRequest = layer.tRequest;
		rec.tRequest = request_bytes(tRequest);
		layer.tRequest = {};
		pCtx->bFirstFrameSent = 1;
	}
	// Without the lock: the scheduler may deliver a picture in this call, whose end takes it.
	TScheduler *pScheduler = pCtx->pScheduler;
	if (!pScheduler->vtable->EncodeOneFrame(pScheduler, layer.hChannel, &rec.tFrameInfo,
	                                        &tRequest, &addrs)) {
		undo_submission(pCtx, &rec, iRecord, tRequest, iLayerId);
		return false;
	}
	return true;
}

// Hands an empty buffer to the channel. The ring holds a reference from here until EndEncoding has
// delivered the buffer; on false the caller keeps just the references it had.
bool AL_Common_Encoder_PutStreamBuffer(AL_HEncoder hEnc, TBuffer *pStream, int iLayerId)
{
	TEncCtx *pCtx = hEnc->pCtx;
	AL_Assert(pCtx && "pCtx");
	TStreamMetaData *pMeta = stream_meta(pStream);
	AL_Assert(pMeta && "pMetaData");
	// A reused buffer may still list the sections of its last picture.
	AL_StreamMetaData_ClearAllSections(pMeta);
	TEncCtx *pOwner = ring_owner(pCtx, iLayerId);
	// The buffer joins its owner's ring, so it keeps the owner's room for headers whichever
	// channel hands it back: a JPEG channel sharing a video channel's buffers needs none.
	uint32_t uOffset = AL_Common_Encoder_GetStreamOffset(pOwner, pOwner == pCtx ? iLayerId : 0);
	if (AL_Buffer_GetSize(pStream) < uOffset)
		return false;
	// One hand-in at a time; the ring's indices change under Mutex, which the scheduler call
	// must not hold.
	alcodec::RtosLock order(pOwner->StreamMutex);
	// Every layer of the owner goes through the ring and the channel of layer 0.
	TLayerCtx &ring = pOwner->tLayerCtx[0];
	int32_t iSlot;
	{
		alcodec::RtosLock guard(pOwner->Mutex);
		if (ring.iNumStreamSent == AL_ENC_MAX_STREAM_BUFFERS)
			return false;
		iSlot = ring.iCurStreamSent;
		AL_Buffer_Ref(pStream);
		ring.StreamSent[iSlot] = pStream;
		ring.iCurStreamSent = (iSlot + 1) % AL_ENC_MAX_STREAM_BUFFERS;
		ring.iNumStreamSent++;
	}
	TScheduler *pScheduler = pOwner->pScheduler;
	// The slot number travels with the buffer and returns as iStreamId in EndEncoding, so a buffer
	// is found even if the channel does not finish them in ring order.
	if (pScheduler->vtable->PutStreamBuffer(pScheduler, ring.hChannel, pStream, uint64_t(iSlot),
	                                        uOffset))
		return true;
	// Refused: nothing of it reached the channel, and no other hand-in came in between.
	{
		alcodec::RtosLock guard(pOwner->Mutex);
		// The write index can simply be put back, as StreamMutex kept other hand-ins out. The
		// count is decremented rather than restored, because EndEncoding may have lowered it
		// meanwhile.
		ring.iCurStreamSent = iSlot;
		ring.iNumStreamSent--;
		ring.StreamSent[iSlot] = nullptr;
	}
	AL_Buffer_Unref(pStream);
	return false;
}

// Runs for each finished part of a picture. The order matters: the ring count drops first, then
// the sections are written, the callback sees the buffer, and only then the ring's reference goes.
// Neither mutex is held during the callback, so it may hand buffers back in.
void EndEncoding(void *pUserParam, const TEncPicStatus *pPicStatus, int32_t iStreamId)
{
	auto *pUser = static_cast<TCbUserParam *>(pUserParam);
	TEncCtx *pCtx = pUser->pCtx;
	int iLayerId = pUser->iLayerId;
	const TEndEncodingCallBack cb = pCtx->tLayerCtx[iLayerId].callback;
	// A null status carries no picture: the callback is told with null buffers, and no ring slot,
	// record or token is touched.
	if (!pPicStatus) {
		if (cb.func)
			cb.func(cb.userParam, nullptr, nullptr, iLayerId);
		return;
	}
	AL_Assert(iStreamId >= 0 && iStreamId < (32 * 10));
	AL_Assert(pPicStatus->uFrmRecIdx < AL_ENC_NUM_FRAME_RECORDS);
	TEncCtx *pOwner = ring_owner(pCtx, iLayerId);
	TBuffer *pStream;
	{
		alcodec::RtosLock guard(pOwner->Mutex);
		TLayerCtx &ring = pOwner->tLayerCtx[0];
		ring.iCurStreamRecv = (ring.iCurStreamRecv + 1) % AL_ENC_MAX_STREAM_BUFFERS;
		ring.iNumStreamSent--;
		pStream = ring.StreamSent[iStreamId];
	}
	TFrameRecord *pRecord = &pCtx->frameRecords[pPicStatus->uFrmRecIdx];
	{
		alcodec::RtosLock guard(pCtx->Mutex);
		SetLastError(pCtx, pPicStatus->eErrorCode);
		// Codes that are not errors, such as warnings, are stored too but still get their
		// sections.
		if (!AL_IS_ERROR_CODE(pPicStatus->eErrorCode)) {
			uint32_t eSections = pCtx->encoder.generateSections(
			        pCtx, pPicStatus, &pRecord->tRequest, pStream, iLayerId);
			if (eSections != 0) {
				SetLastError(pCtx, eSections);
				// Drops whatever sections were written before the failure, so the callback never
				// receives an incomplete list as if it were a picture.
				AL_StreamMetaData_ClearAllSections(stream_meta(pStream));
			}
		}
	}
	fill_metadata(pStream, *pPicStatus);
	if (cb.func)
		cb.func(cb.userParam, pStream, pPicStatus->pSrcBuf, iLayerId);
	// Earlier parts free only their stream buffer. The source, record and token belong to the
	// whole picture. The source is released before the record is queued, because the next Process
	// overwrites the record's pQpTable.
	if (pPicStatus->bIsLastSlice) {
		bool bRelease = pCtx->encoder.shouldReleaseSource(pPicStatus);
		if (bRelease)
			RemoveSourceSent(pCtx, pPicStatus->pSrcBuf, pRecord);
		{
			alcodec::RtosLock guard(pCtx->Mutex);
			pCtx->uFinishedFrames++;
			if (bRelease)
				IntFifo_Queue(&pCtx->iFifo, int32_t(pPicStatus->uFrmRecIdx) + 1, 0);
		}
		Rtos_ReleaseSemaphore(pCtx->PendingEncodings);
	}
	alcodec::RtosLock guard(pOwner->Mutex);
	AL_Buffer_Unref(pStream);
}

// Drops the source's reference and that of the record's QP table. Entries are matched by buffer
// alone; a buffer submitted twice has two entries, and each call clears one. A null or unknown
// source fails the assertion.
void RemoveSourceSent(TEncCtx *pCtx, TBuffer const *pSrc, TFrameRecord const *pFrameRecord)
{
	TBuffer *pFound = nullptr;
	{
		alcodec::RtosLock guard(pCtx->Mutex);
		for (TSourceSent &sent : pCtx->SourceSent) {
			if (sent.pSrc && sent.pSrc == pSrc) {
				pFound = sent.pSrc;
				sent = {};
				break;
			}
		}
	}
	AL_Assert(pFound && "RemoveSourceSent");
	AL_Buffer_Unref(pFound);
	if (pFrameRecord->pQpTable)
		AL_Buffer_Unref(pFrameRecord->pQpTable);
}

bool AL_Common_Encoder_GetRecPicture(AL_HEncoder hEnc, TRecPic *pRecPic, int iLayerId)
{
	TEncCtx *pCtx = hEnc->pCtx;
	AL_Assert(pCtx && "pCtx");
	TScheduler *pScheduler = pCtx->pScheduler;
	return pScheduler->vtable->GetRecPicture(pScheduler, pCtx->tLayerCtx[iLayerId].hChannel,
	                                         pRecPic, iLayerId);
}

// Takes a picture filled by AL_Common_Encoder_GetRecPicture, whose pPicture must not be null. The
// scheduler gets it back first, while the wrapper is still whole.
void AL_Common_Encoder_ReleaseRecPicture(AL_HEncoder hEnc, TRecPic *pRecPic, int iLayerId)
{
	TEncCtx *pCtx = hEnc->pCtx;
	AL_Assert(pCtx && "pCtx");
	TScheduler *pScheduler = pCtx->pScheduler;
	pScheduler->vtable->ReleaseRecPicture(pScheduler, pCtx->tLayerCtx[iLayerId].hChannel,
	                                      pRecPic);
	// The memory belongs to the reference manager: only the wrapper goes.
	TBuffer *pBuf = pRecPic->pPicture;
	for (int i = 0; i < pBuf->iChunkCnt; i++)
		pBuf->hChunks[i] = nullptr;
	AL_Buffer_Destroy(pBuf);
	pRecPic->pPicture = nullptr;
}

// A null pFrame ends the stream of layer 0.
bool AL_Encoder_Process(AL_HEncoder hEnc, TBuffer *pFrame, TBuffer *pQpTable)
{
	return AL_Common_Encoder_Process(hEnc, pFrame, pQpTable, 0);
}

bool AL_Encoder_PutStreamBuffer(AL_HEncoder hEnc, TBuffer *pStream)
{
	return AL_Common_Encoder_PutStreamBuffer(hEnc, pStream, 0);
}

bool AL_Encoder_GetRecPicture(AL_HEncoder hEnc, TRecPic *pRecPic)
{
	return AL_Common_Encoder_GetRecPicture(hEnc, pRecPic, 0);
}

void AL_Encoder_ReleaseRecPicture(AL_HEncoder hEnc, TRecPic *pRecPic)
{
	AL_Common_Encoder_ReleaseRecPicture(hEnc, pRecPic, 0);
}
}
