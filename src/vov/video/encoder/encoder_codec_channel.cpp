// A channel's encoder-library channel: its parameter block made from the channel attribute, its
// source-frame records with their free queue, and its two threads.
#include <linux/videodev2.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <limits>

#include "src/vov/video/encoder/encoder_channel.h"
#include "src/vov/video/encoder/encoder_debug.h"

namespace vov::encoder {

namespace {

constexpr auto kOwedWait = std::chrono::milliseconds(1000);

bool is_jpeg(const EncChannel *chn)
{
	return chn->rate.picture().eProfile == AL_PROFILE_JPEG;
}

void fill_picture(TEncChanParam *ch, const EncChannel *chn)
{
	const EncAttr &enc = chn->rate.picture();
	ch->uEncWidth = ch->uSrcWidth = enc.uWidth;
	ch->uEncHeight = ch->uSrcHeight = enc.uHeight;
	ch->ePicFormat = enc.ePicFormat;
	ch->eProfile = enc.eProfile;
	ch->uLevel = enc.uLevel;
	ch->uTier = enc.uTier;
	ch->eEncOptions = enc.eEncOptions;
	ch->eEncTools = enc.eEncTools;
	ch->bEnableWatermark = static_cast<uint32_t>(chn->fisheye);
}

int make_param(AL_CodecParam *param, EncChannel *chn)
{
	AL_Codec_Encode_SetDefaultParam(param);
	param->uChnNum = static_cast<uint32_t>(chn->index.load());
	TEncChanParam *ch = &param->tEncSettings.tChParam[0];
	fill_picture(ch, chn);
	param->iNumBuf = chn->streamCnt;
	param->uSrcFourCC = V4L2_PIX_FMT_NV12;
	param->bZeroCopySrc = 1;
	param->bEmptyStreamBuf = 0;
	param->uSrcHeightAlign = 16;
	if (is_jpeg(chn)) {
		param->bJpegShare = chn->shareFlag;
		param->pStreamMngrCtx = chn->shareWord0;
		param->pEncCtx = chn->shareWord1;
	}
	return chn->rate.fill_codec_param(ch, chn->index.load());
}

// The source-frame records, all in the free queue; false after the message.
bool make_frames(EncChannel *chn)
{
	// The count is the library's; its product is taken in 64 bits so a 32-bit build cannot
	// wrap.
	uint64_t bytes = uint64_t{chn->srcFrameCnt} * sizeof(AL_CodecFrame);
	bool fits = bytes <= std::numeric_limits<size_t>::max() &&
	            chn->srcFrameCnt <= std::numeric_limits<int32_t>::max() - 1;
	void *array = fits ? std::calloc(chn->srcFrameCnt, sizeof(AL_CodecFrame)) : nullptr;
	void *states = fits ? std::calloc(chn->srcFrameCnt, sizeof(EncFrameState)) : nullptr;
	// The queue holds every record, so it is as much a part of the array as its memory.
	if (!array || !states ||
	    !Fifo_Init(&chn->freeFrames, static_cast<int32_t>(chn->srcFrameCnt))) {
		ENC_LOG(VOV_LOG_ERROR, "calloc srcFrameArray failed\n");
		std::free(array);
		std::free(states);
		return false;
	}
	chn->srcFrameArray = static_cast<AL_CodecFrame *>(array);
	chn->frameStates = static_cast<EncFrameState *>(states);
	chn->freeFramesReady = true;
	for (uint32_t i = 0; i < chn->srcFrameCnt; i++)
		Fifo_Queue(&chn->freeFrames, &chn->srcFrameArray[i], UINT32_MAX);
	return true;
}

// Records the library never gave back (frames queued when it went) still hold their frames.
void free_frames(EncChannel *chn)
{
	for (uint32_t i = 0; chn->frameStates && i < chn->srcFrameCnt; i++) {
		std::lock_guard lock(chn->releaseMutex);
		enc_frame_unlock(chn, &chn->srcFrameArray[i]);
	}
	if (chn->freeFramesReady)
		Fifo_Deinit(&chn->freeFrames);
	chn->freeFramesReady = false;
	std::free(chn->srcFrameArray);
	chn->srcFrameArray = nullptr;
	std::free(chn->frameStates);
	chn->frameStates = nullptr;
}

// Streams the stream thread did not take before it ended: their frames, records and slots go
// back, their buffers to the library.
void drain_library(EncChannel *chn)
{
	for (;;) {
		{
			std::lock_guard lock(chn->chnMutex);
			if (chn->endencodeFrameCnt >= chn->encodingFrameCnt)
				return;
		}
		TBuffer *stream = nullptr;
		TBuffer *source = nullptr;
		if (AL_Codec_Encode_GetStream(chn->codec, &stream, &source) != 0 || !stream ||
		    !source)
			return;
		{
			std::lock_guard lock(chn->chnMutex);
			chn->endencodeFrameCnt++;
		}
		auto *f = static_cast<AL_CodecFrame *>(source->pChunkUser[0]);
		{
			std::lock_guard release(chn->releaseMutex);
			if (f->releaseCount++ == 0)
				enc_frame_unlock(chn, f);
		}
		AL_Codec_Encode_ReleaseStream(chn->codec, stream, source);
		Fifo_Queue(&chn->freeFrames, f, UINT32_MAX);
		chn->ring.finish_release(f->slot);
	}
}

// The closed ring's streams go back to the library, the unread and the held alike, while the
// stream thread still brings the ones owed for frames in flight, which need those buffers to be
// encoded at all. Each wait is bounded: a library that owes a stream it never makes is waited
// for a second. Returns how many streams readers held.
uint32_t reclaim_streams(EncChannel *chn)
{
	uint32_t held = 0;
	auto give_back = [chn](EncStreamSlot *slot) {
		AL_Codec_Encode_ReleaseStream(chn->codec, slot->stream, slot->source);
		std::lock_guard lock(chn->chnMutex);
		chn->endrelaseFrameCnt++;
	};
	for (;;) {
		// Read before the pass: a stream published during it is then still owed and taken
		// by the next pass, never left in the ring behind the last one.
		const bool owed = chn->ring.unpublished() > 0;
		held += chn->ring.reclaim(give_back);
		if (!owed || !chn->ring.wait_published(kOwedWait))
			return held;
	}
}

void destroy_codec(EncChannel *chn)
{
	AL_Codec_Encode_Destroy(chn->codec);
	chn->codec = nullptr;
}

} // namespace

int channel_encoder_init(EncChannel *chn)
{
	AL_CodecParam param;
	if (make_param(&param, chn) != 0)
		return -1;
	dump_encoder_chn_attr(chn);
	AL_CodecEncode *codec = nullptr;
	if (AL_Codec_Encode_Create(&codec, &param) != 0 || !codec) {
		ENC_LOG(VOV_LOG_ERROR, "Codec_Encode_Create failed\n");
		return -1;
	}
	chn->codec = codec;
	if (!is_jpeg(chn)) {
		chn->shareWord0 = param.pStreamMngrCtx;
		chn->shareWord1 = param.pEncCtx;
	}
	{
		std::lock_guard lock(chn->chnMutex);
		chn->encodingFrameCnt = chn->endencodeFrameCnt = chn->endrelaseFrameCnt = 0;
	}
	int32_t frame_size = 0;
	if (AL_Codec_Encode_GetSrcFrameCntAndSize(codec, &chn->srcFrameCnt, &frame_size) != 0) {
		ENC_LOG(VOV_LOG_ERROR, "Codec_Encode_GetSrcFrameCntAndSize failed\n");
		destroy_codec(chn);
		return -1;
	}
	chn->srcFrameSize = static_cast<uint32_t>(frame_size);
	ENC_LOG(VOV_LOG_INFO, "encChn=%d,srcFrameCnt=%u,srcFrameSize=%u\n", chn->index.load(),
	        chn->srcFrameCnt, chn->srcFrameSize);
	if (!make_frames(chn)) {
		destroy_codec(chn);
		return -1;
	}
	if (enc_start_channel_threads(chn) != 0) {
		free_frames(chn);
		destroy_codec(chn);
		return -1;
	}
	return 0;
}

void channel_encoder_stop(EncChannel *chn)
{
	// Ending the library's queues wakes the update thread out of its wait for a stream.
	chn->workers.stop([chn] { AL_Codec_Encode_Commit_FilledFifo(chn->codec); });
}

int channel_encoder_exit(EncChannel *chn)
{
	uint32_t held = reclaim_streams(chn);
	channel_encoder_stop(chn);
	drain_library(chn);
	if (held > 0)
		ENC_LOG(VOV_LOG_WARN, "Encoder Channel%d destroyed with %u streams still taken\n",
		        chn->index.load(), held);
	destroy_codec(chn);
	free_frames(chn);
	return 0;
}

} // namespace vov::encoder
