// Reading a channel's streams: taking, giving back, waiting, the descriptor, the statistics and
// the key-frame request.
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <thread>

#include "src/vov/video/common/video_common.h"
#include "src/vov/video/encoder/encoder_channel.h"
#include "vov_system_util.h"

namespace vov::encoder {

namespace {

constexpr int kNonBlockingTries = 4;

std::atomic<uint32_t> g_first_stream_reported{0};

// Channel CHN for a reader whom its destruction waits for; null when it does not exist or is
// going.
EncChannel *enter_reader(int chn, const char *func)
{
	EncChannel *channel = enc_created_channel(chn, func);
	if (!channel)
		return nullptr;
	std::lock_guard lock(channel->getMutex);
	if (channel->closing)
		return nullptr;
	channel->readers++;
	return channel;
}

int leave_reader(EncChannel *chn, int result)
{
	std::lock_guard lock(chn->getMutex);
	chn->readers--;
	if (chn->closing) {
		chn->getCond.notify_all();
		return -1;
	}
	return result;
}

int wait_sem(sem_t *sem)
{
	int result = 0;
	while ((result = sem_wait(sem)) != 0 && errno == EINTR) {
	}
	return result;
}

// One announced stream: the descriptor's count and the unread count go down by one.
bool take_announcement(EncChannel *chn)
{
	std::unique_lock lock(chn->getMutex);
	chn->getCond.wait(lock, [chn] { return chn->unreadStreams > 0 || chn->closing; });
	if (chn->closing)
		return false;
	// The descriptor counts as a semaphore: a read takes one announcement off it, and it holds
	// one for every unread stream since it was handed out.
	uint64_t taken = 0;
	if (chn->fdGiven)
		(void)!read(chn->eventFd.get(), &taken, sizeof(taken));
	chn->unreadStreams--;
	return true;
}

bool take_filled(EncChannel *chn, int block)
{
	if (block)
		return wait_sem(&chn->filledSlots) == 0;
	for (int attempt = 1; attempt <= kNonBlockingTries; attempt++) {
		if (sem_trywait(&chn->filledSlots) == 0)
			return true;
		VOV_LOG(VOV_LOG_DEBUG, "get_filled_framestream",
		        "---------get frame faied try again time:%d------\n", attempt);
		if (attempt < kNonBlockingTries)
			std::this_thread::sleep_for(std::chrono::milliseconds(10));
	}
	ENC_LOG(VOV_LOG_ERROR, "Encoder Channel%d get_filled_framestream failed\n",
	        chn->index.load());
	return false;
}

void report_first_stream(int chn)
{
	uint32_t bit = uint32_t{1} << chn;
	if (g_first_stream_reported.fetch_or(bit) & bit)
		return;
	char where[32];
	std::snprintf(where, sizeof(where), "Channel:%d", chn);
	char tag[96];
	std::snprintf(tag, sizeof(tag), "[%s--%d %s ]", "VOV_Encoder_GetStream", __LINE__, where);
	get_bootup_timer(tag);
}

EncStreamSlot *slot_of_pack(EncChannel *chn, const EncPack *pack)
{
	for (int32_t i = 0; i < chn->streamCnt; i++)
		if (chn->frame_streams[i].packs == pack)
			return &chn->frame_streams[i];
	return nullptr;
}

} // namespace

} // namespace vov::encoder

using namespace vov::encoder;

extern "C" int VOV_Encoder_GetStream(int encChn, EncStream *stream, int block)
{
	if (!stream) {
		ENC_LOG(VOV_LOG_ERROR, "%s: stream is NULL\n", __func__);
		return -1;
	}
	EncChannel *chn = enter_reader(encChn, __func__);
	if (!chn)
		return -1;
	if (!take_announcement(chn) || !take_filled(chn, block))
		return leave_reader(chn, -1);
	EncStreamSlot *slot = nullptr;
	{
		std::lock_guard lock(chn->chnMutex);
		if (chn->takeIdx == chn->writeIdx)
			slot = nullptr;
		else
			slot = &chn->frame_streams[uint32_t(chn->takeIdx++) %
			                           uint32_t(chn->streamCnt)];
		if (slot)
			slot->state = ENC_SLOT_TAKEN;
		int ready = 0;
		sem_getvalue(&chn->filledSlots, &ready);
		chn->stat.readyStreams = uint32_t(ready);
	}
	if (!slot)
		return leave_reader(chn, -1);
	*stream = EncStream{slot->phyAddr, slot->virAddr,   slot->streamSize,
	                    slot->packs,   slot->packCount, slot->seq};
	if (encChn == 0) {
		uint64_t bytes = 0;
		for (uint32_t i = 0; i < slot->packCount; i++)
			bytes += slot->packs[i].length;
		enc_dump_stream(reinterpret_cast<const uint8_t *>(slot->virAddr), bytes,
		                slot->packCount);
	}
	report_first_stream(encChn);
	return leave_reader(chn, 0);
}

extern "C" int VOV_Encoder_ReleaseStream(int encChn, EncStream *stream)
{
	EncChannel *chn = enc_created_channel(encChn, __func__);
	if (!chn || !stream)
		return -1;
	EncStreamSlot *slot = nullptr;
	TBuffer *buffer = nullptr;
	TBuffer *source = nullptr;
	{
		std::lock_guard lock(chn->chnMutex);
		slot = slot_of_pack(chn, stream->pack);
		if (slot && slot->state == ENC_SLOT_TAKEN) {
			slot->state = ENC_SLOT_RELEASING;
			buffer = slot->stream;
			source = slot->source;
		}
	}
	if (!buffer) {
		ENC_LOG(VOV_LOG_ERROR, "Encoder Channel%d stream %p was not taken\n", encChn,
		        static_cast<void *>(stream->pack));
		return -1;
	}
	AL_Codec_Encode_ReleaseStream(chn->codec, buffer, source);
	{
		std::lock_guard lock(chn->chnMutex);
		chn->endrelaseFrameCnt++;
	}
	release_used_framestream(chn, slot);
	return 0;
}

extern "C" int VOV_Encoder_PollingStream(int encChn, uint32_t timeoutMs)
{
	EncChannel *channel = enc_created_channel(encChn, __func__);
	if (!channel || !channel->registered.load())
		return -1;
	EncChannel *chn = enter_reader(encChn, __func__);
	if (!chn)
		return -1;
	int result = 0;
	if (timeoutMs == 0) {
		result = wait_sem(&chn->poll_sem);
	} else {
		timespec rel{time_t(timeoutMs / 1000), long(timeoutMs % 1000) * 1000000};
		result = video_sem_timedwait(&chn->poll_sem, &rel);
	}
	return leave_reader(chn, result == 0 ? 0 : -1);
}

extern "C" int VOV_Encoder_Query(int encChn, EncChnStat *stat)
{
	EncChannel *chn = enc_created_channel(encChn, __func__);
	if (!chn || !stat)
		return -1;
	std::lock_guard lock(chn->chnMutex);
	*stat = chn->stat;
	stat->registered = uint32_t(chn->registered.load());
	return 0;
}

extern "C" int VOV_Encoder_GetFd(int encChn)
{
	EncChannel *chn = enc_created_channel(encChn, __func__);
	if (!chn)
		return -1;
	std::lock_guard lock(chn->getMutex);
	if (!chn->fdGiven && chn->unreadStreams > 0)
		enc_ring_count_on_fd(chn, chn->unreadStreams);
	chn->fdGiven = true;
	return chn->eventFd.get();
}

extern "C" int VOV_Encoder_RequestIDR(int encChn)
{
	EncChannel *chn = enc_created_channel(encChn, __func__);
	if (!chn)
		return -1;
	std::atomic_ref(chn->idrRequest).store(1);
	return 0;
}

extern "C" int VOV_Encoder_FlushStream(int encChn)
{
	EncChnStat stat{};
	if (VOV_Encoder_Query(encChn, &stat) != 0) {
		ENC_LOG(VOV_LOG_ERROR, "Encoder Channel%d VOV_Encoder_Query failed\n", encChn);
		return -1;
	}
	if (VOV_Encoder_RequestIDR(encChn) != 0) {
		ENC_LOG(VOV_LOG_ERROR, "Encoder Channel%d VOV_Encoder_RequestIDR failed\n", encChn);
		return -1;
	}
	for (uint32_t i = 0; i < stat.readyStreams; i++) {
		if (VOV_Encoder_PollingStream(encChn, 1000) != 0)
			continue;
		EncStream stream{};
		if (VOV_Encoder_GetStream(encChn, &stream, 1) == 0)
			VOV_Encoder_ReleaseStream(encChn, &stream);
	}
	return 0;
}
