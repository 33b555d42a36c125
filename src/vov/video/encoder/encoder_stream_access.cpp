// Reading a channel's streams: taking, giving back, waiting, the descriptor, the statistics and
// the key-frame request.
#include <chrono>
#include <optional>

#include "src/vov/video/common/video_common.h"
#include "src/vov/video/encoder/encoder_channel.h"
#include "vov_system_util.h"

namespace vov::encoder {

namespace {

constexpr int kNonBlockingTries = 4;

std::atomic<uint32_t> g_first_stream_reported{0};

constexpr auto kTryPause = std::chrono::milliseconds(10);
// A drain's wait for a stream that is not there yet: the poll's second.
constexpr auto kDrainWait = std::chrono::milliseconds(1000);

// A blocking take waits for a stream without limit; a non-blocking one looks a few times, a
// short pause apart, as the stream of a frame just encoded may be on its way.
EncStreamSlot *take_stream(EncChannel *chn, int block)
{
	if (block) {
		while (chn->ring.wait_filled(std::nullopt))
			if (EncStreamSlot *slot = chn->ring.take_now())
				return slot;
		return nullptr;
	}
	for (int attempt = 1; attempt <= kNonBlockingTries; attempt++) {
		if (EncStreamSlot *slot = chn->ring.take_now())
			return slot;
		VOV_LOG(VOV_LOG_DEBUG, "get_filled_framestream",
		        "---------get frame faied try again time:%d------\n", attempt);
		if (attempt < kNonBlockingTries)
			chn->ring.wait_filled(kTryPause);
	}
	ENC_LOG(VOV_LOG_ERROR, "Encoder Channel%d get_filled_framestream failed\n",
	        chn->index.load());
	return nullptr;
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

} // namespace

int enc_give_back_stream(EncChannel *chn, EncStreamSlot *slot)
{
	AL_Codec_Encode_ReleaseStream(chn->codec, slot->stream, slot->source);
	{
		std::lock_guard lock(chn->chnMutex);
		chn->endrelaseFrameCnt++;
	}
	if (chn->ring.finish_release(slot) == 0)
		return 0;
	ENC_LOG(VOV_LOG_ERROR, "Errrrrrrrrrrrrrrr %d\n", __LINE__);
	return -1;
}

void enc_drain_streams(EncChannel *chn, uint64_t limit, bool owed)
{
	RingReader reader(chn->ring);
	if (!reader)
		return;
	for (uint64_t given = 0; given < limit;) {
		if (EncStreamSlot *slot = chn->ring.take_now()) {
			enc_give_back_stream(chn, slot);
			given++;
			continue;
		}
		if (owed && chn->ring.unpublished() == 0)
			return;
		if (!chn->ring.wait_filled(kDrainWait))
			return;
	}
}

} // namespace vov::encoder

using namespace vov::encoder;

extern "C" int VOV_Encoder_GetStream(int encChn, EncStream *stream, int block)
{
	if (!stream) {
		ENC_LOG(VOV_LOG_ERROR, "%s: stream is NULL\n", __func__);
		return -1;
	}
	EncChannel *chn = enc_created_channel(encChn, __func__);
	if (!chn)
		return -1;
	RingReader reader(chn->ring);
	if (!reader)
		return -1;
	EncStreamSlot *slot = take_stream(chn, block);
	if (!slot)
		return -1;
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
	return 0;
}

extern "C" int VOV_Encoder_ReleaseStream(int encChn, EncStream *stream)
{
	EncChannel *chn = enc_created_channel(encChn, __func__);
	if (!chn || !stream)
		return -1;
	// A reader too: the channel's destruction waits until the buffers are back with the
	// library, and one that took the stream back first leaves nothing to release.
	RingReader reader(chn->ring);
	EncStreamSlot *slot = reader ? chn->ring.start_release(*stream) : nullptr;
	if (!slot) {
		ENC_LOG(VOV_LOG_ERROR, "Encoder Channel%d stream %p was not taken\n", encChn,
		        static_cast<void *>(stream->pack));
		return -1;
	}
	enc_give_back_stream(chn, slot);
	return 0;
}

extern "C" int VOV_Encoder_PollingStream(int encChn, uint32_t timeoutMs)
{
	EncChannel *chn = enc_created_channel(encChn, __func__);
	if (!chn || !chn->registered.load())
		return -1;
	RingReader reader(chn->ring);
	if (!reader)
		return -1;
	std::optional<std::chrono::milliseconds> timeout;
	if (timeoutMs != 0)
		timeout = std::chrono::milliseconds(timeoutMs);
	return chn->ring.wait_filled(timeout) ? 0 : -1;
}

extern "C" int VOV_Encoder_Query(int encChn, EncChnStat *stat)
{
	EncChannel *chn = enc_created_channel(encChn, __func__);
	if (!chn || !stat)
		return -1;
	uint32_t ready = chn->ring.ready();
	std::lock_guard lock(chn->chnMutex);
	*stat = chn->stat;
	stat->registered = uint32_t(chn->registered.load());
	stat->readyStreams = ready;
	return 0;
}

extern "C" int VOV_Encoder_GetFd(int encChn)
{
	EncChannel *chn = enc_created_channel(encChn, __func__);
	if (!chn)
		return -1;
	return chn->ring.hand_out_fd();
}

extern "C" int VOV_Encoder_GetDropCount(int encChn, uint64_t *dropped)
{
	EncChannel *chn = enc_created_channel(encChn, __func__);
	if (!chn || !dropped)
		return -1;
	*dropped = chn->ring.dropped();
	return 0;
}

extern "C" int VOV_Encoder_RequestIDR(int encChn)
{
	EncChannel *chn = enc_created_channel(encChn, __func__);
	if (!chn)
		return -1;
	chn->rate.request_key_frame();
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
	// Only the streams there at the query, and none that another reader takes first.
	enc_drain_streams(&enc_channels()[encChn], stat.readyStreams, false);
	return 0;
}
