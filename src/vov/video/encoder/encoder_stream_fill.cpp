// The stream thread's step: each stream the library finishes goes into the slot its frame
// reserved, laid out as packs, and is published to the channel's readers.
#include <cstring>

#include "src/vov/video/encoder/encoder_channel.h"
#include "vov_system_util.h"

namespace vov::encoder {

namespace {

constexpr uint64_t kStatPeriodMs = 4000;

bool is_jpeg_channel(const EncChannel *chn)
{
	return chn->rate.picture().eProfile == AL_PROFILE_JPEG;
}

void count_statistics(EncChannel *chn, uint64_t bytes)
{
	chn->statBytes += uint32_t(bytes);
	chn->statFrames++;
	uint64_t now = system_gettime(SYSTEM_CLOCK_MONOTONIC) / 1000;
	if (chn->statTime == 0)
		chn->statTime = now;
	if (now - chn->statTime < kStatPeriodMs)
		return;
	double elapsed = double(now - chn->statTime);
	{
		// The debug report reads the figures while streams arrive.
		std::lock_guard lock(chn->chnMutex);
		chn->bitrate = chn->statBytes * 8.0 / elapsed;
		chn->fps = chn->statFrames / (elapsed / 1000.0);
	}
	chn->statBytes = 0;
	chn->statFrames = 0;
	chn->statTime = now;
}

} // namespace

int update_one_frmstrm(EncChannel *chn)
{
	TBuffer *stream = nullptr;
	TBuffer *source = nullptr;
	if (AL_Codec_Encode_GetStream(chn->codec, &stream, &source) != 0 || !stream || !source) {
		ENC_LOG(VOV_LOG_ERROR, "Codec_Encode_GetStream pStream=%p, pSrc=%p\n",
		        static_cast<void *>(stream), static_cast<void *>(source));
		return -1;
	}
	{
		std::lock_guard lock(chn->chnMutex);
		chn->endencodeFrameCnt++;
	}
	auto *f = static_cast<AL_CodecFrame *>(source->pChunkUser[0]);
	EncStreamSlot *slot = f->slot;
	// The slot is reserved, so it is this thread's alone but for its state, which the ring
	// reads and writes under its lock.
	slot->phyAddr = 0;
	slot->virAddr = 0;
	slot->seq = 0;
	slot->packCount = 0;
	std::memset(slot->packs, 0, sizeof(slot->packs));
	slot->stream = stream;
	slot->source = source;
	slot->streamSize = AL_Buffer_GetSize(stream);
	auto *meta = reinterpret_cast<TStreamMetaData *>(
	        AL_Buffer_GetMetaData(stream, AL_META_TYPE_STREAM));
	EncPackInput in{meta ? meta->pSections : nullptr,
	                meta ? meta->uNumSection : 0u,
	                AL_Buffer_GetData(stream),
	                slot->streamSize,
	                is_jpeg_channel(chn),
	                f->frame.info.timeStamp,
	                chn->index.load()};
	bool picture = false;
	uint64_t total = enc_pack_sections(in, slot, &picture);
	{
		std::lock_guard lock(chn->chnMutex);
		if (picture)
			slot->seq = uint32_t(chn->streamSeq++);
		chn->stat.lastPackCount = slot->packCount;
		chn->stat.freeStreamBytes = total < chn->stream_frame_size
		                                    ? uint32_t(chn->stream_frame_size - total)
		                                    : 0;
	}
	count_statistics(chn, total);
	Fifo_Queue(&chn->freeFrames, f, UINT32_MAX);
	chn->ring.publish(slot);
	return 0;
}

} // namespace vov::encoder
