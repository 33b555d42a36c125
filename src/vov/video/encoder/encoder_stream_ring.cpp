// A channel's ring of stream slots: reserved by the frame path, filled by the stream thread with
// each stream the library finishes, taken and released by readers.
#include <unistd.h>

#include <cstring>

#include "src/vov/video/encoder/encoder_channel.h"
#include "vov_system_util.h"

namespace vov::encoder {

namespace {

constexpr uint64_t kStatPeriodMs = 4000;

EncStreamSlot &slot_at(EncChannel *chn, int32_t index)
{
	return chn->frame_streams[uint32_t(index) % uint32_t(chn->streamCnt)];
}

bool is_jpeg(const EncChannel *chn)
{
	return chn->attr.encAttr.eProfile == AL_PROFILE_JPEG;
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

// Tells the readers of one more stream. The filled count goes up before the announcement, so a
// reader that takes an announcement always finds its stream; the pollers are woken after the
// lock, so a woken poller does not block at once on the lock its waker still holds.
void announce(EncChannel *chn)
{
	sem_post(&chn->filledSlots);
	{
		std::lock_guard lock(chn->getMutex);
		if (chn->fdGiven)
			enc_ring_count_on_fd(chn, 1);
		chn->unreadStreams++;
	}
	sem_post(&chn->poll_sem);
	chn->getCond.notify_all();
}

int sem_count(sem_t *sem)
{
	int value = 0;
	sem_getvalue(sem, &value);
	return value;
}

} // namespace

int enc_ring_init(EncChannel *chn)
{
	chn->frame_streams = static_cast<EncStreamSlot *>(
	        std::calloc(static_cast<size_t>(chn->streamCnt), sizeof(EncStreamSlot)));
	if (!chn->frame_streams)
		return -1;
	sem_init(&chn->freeSlots, 0, unsigned(chn->streamCnt));
	sem_init(&chn->filledSlots, 0, 0);
	sem_init(&chn->poll_sem, 0, 0);
	chn->semsReady = true;
	std::lock_guard lock(chn->getMutex);
	chn->closing = false;
	chn->readers = 0;
	chn->fdGiven = false;
	return 0;
}

void enc_ring_count_on_fd(EncChannel *chn, uint64_t streams)
{
	if (write(chn->eventFd.get(), &streams, sizeof(streams)) != sizeof(streams))
		ENC_LOG(VOV_LOG_ERROR, "Channel%d eventfd write failed\n", chn->index.load());
}

void enc_ring_wake_readers(EncChannel *chn)
{
	std::unique_lock lock(chn->getMutex);
	chn->closing = true;
	chn->getCond.notify_all();
	// Each reader waits on one count at a time; a post on each for every reader lets all go.
	while (chn->readers > 0) {
		for (int32_t i = 0; i < chn->readers; i++) {
			sem_post(&chn->filledSlots);
			sem_post(&chn->poll_sem);
		}
		chn->getCond.wait(lock);
	}
}

void enc_ring_destroy(EncChannel *chn)
{
	std::free(chn->frame_streams);
	chn->frame_streams = nullptr;
	if (!chn->semsReady)
		return;
	sem_destroy(&chn->freeSlots);
	sem_destroy(&chn->filledSlots);
	sem_destroy(&chn->poll_sem);
	chn->semsReady = false;
}

EncStreamSlot *enc_ring_reserve(EncChannel *chn)
{
	if (!chn->frame_streams || sem_trywait(&chn->freeSlots) != 0)
		return nullptr;
	std::lock_guard lock(chn->chnMutex);
	EncStreamSlot *slot = &slot_at(chn, chn->writeIdx++);
	slot->state = ENC_SLOT_RESERVED;
	return slot;
}

void enc_ring_unreserve(EncChannel *chn, EncStreamSlot *slot)
{
	{
		std::lock_guard lock(chn->chnMutex);
		chn->writeIdx--;
		slot->state = ENC_SLOT_FREE;
	}
	sem_post(&chn->freeSlots);
}

int release_used_framestream(EncChannel *chn, EncStreamSlot *slot)
{
	int posts = 0;
	{
		std::lock_guard lock(chn->chnMutex);
		if (slot != &slot_at(chn, chn->readIdx)) {
			ENC_LOG(VOV_LOG_ERROR, "Errrrrrrrrrrrrrrr %d\n", __LINE__);
			slot->state = ENC_SLOT_RELEASED;
			return -1;
		}
		// The oldest goes, and with it every slot released early behind it.
		slot->state = ENC_SLOT_RELEASED;
		while (chn->readIdx != chn->writeIdx &&
		       slot_at(chn, chn->readIdx).state == ENC_SLOT_RELEASED) {
			slot_at(chn, chn->readIdx).state = ENC_SLOT_FREE;
			chn->readIdx++;
			posts++;
		}
	}
	for (int i = 0; i < posts; i++)
		sem_post(&chn->freeSlots);
	return 0;
}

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
	{
		// Readers look at the state of slots in use, under the same lock.
		std::lock_guard lock(chn->chnMutex);
		uint32_t state = slot->state;
		std::memset(static_cast<void *>(slot), 0, sizeof(*slot));
		slot->state = state;
		slot->stream = stream;
		slot->source = source;
	}
	slot->streamSize = AL_Buffer_GetSize(stream);
	auto *meta = reinterpret_cast<TStreamMetaData *>(
	        AL_Buffer_GetMetaData(stream, AL_META_TYPE_STREAM));
	EncPackInput in{meta ? meta->pSections : nullptr,
	                meta ? meta->uNumSection : 0u,
	                AL_Buffer_GetData(stream),
	                slot->streamSize,
	                is_jpeg(chn),
	                f->frame.info.timeStamp,
	                chn->index.load()};
	bool picture = false;
	uint64_t total = enc_pack_sections(in, slot, &picture);
	{
		std::lock_guard lock(chn->chnMutex);
		if (picture)
			slot->seq = uint32_t(chn->streamSeq++);
		slot->state = ENC_SLOT_FILLED;
	}
	count_statistics(chn, total);
	Fifo_Queue(&chn->freeFrames, f, UINT32_MAX);
	announce(chn);
	std::lock_guard lock(chn->chnMutex);
	chn->stat.lastPackCount = slot->packCount;
	chn->stat.readyStreams = uint32_t(sem_count(&chn->filledSlots));
	chn->stat.freeStreamBytes =
	        total < chn->stream_frame_size ? uint32_t(chn->stream_frame_size - total) : 0;
	return 0;
}

} // namespace vov::encoder
