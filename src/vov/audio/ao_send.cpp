#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <mutex>

#include "platform/sound_requests.h"
#include "src/vov/audio/ao_log.h"
#include "src/vov/audio/ao_ops.h"
#include "src/vov/audio/ao_processing.h"
#include "src/vov/audio/ao_state.h"
#include "src/vov/audio/audio_common.h"

namespace vov::audio {

namespace {

using namespace std::chrono_literals;

constexpr auto kSendWait = 5s;
constexpr auto kFlushWait = 5s;

// Enters the copy steps of a send or flush if the channel is enabled; a channel disable waits
// for the last one to end before it frees the ring and the period buffer.
bool enter_copy_steps(AoModule &m, const char *func, int line)
{
	std::lock_guard lock(m.global);
	if (!m.dev.chn.enabled) {
		AO_LOG(VOV_LOG_ERROR, "%s %d Ao Channel is no enabled.\n", func, line);
		return false;
	}
	m.dev.chn.in_copy++;
	return true;
}

// Ends the copy steps entered by enter_copy_steps.
class CopySteps {
public:
	explicit CopySteps(AoModule &m) : m_(m) {}
	~CopySteps()
	{
		std::lock_guard lock(m_.global);
		if (--m_.dev.chn.in_copy == 0)
			m_.idle_cond.notify_all();
	}
	CopySteps(const CopySteps &) = delete;
	CopySteps &operator=(const CopySteps &) = delete;

private:
	AoModule &m_;
};

// Pops a free node; waits for one when asked to, in 5-s steps, as long as the channel and the
// device stay enabled. Null when none is free (not waiting) or the channel went away.
AudioBufNode *take_free_node(AoModule &m, bool wait_for_node)
{
	AoChannel &chn = m.dev.chn;
	std::unique_lock lock(m.global);
	for (;;) {
		if (!chn.enabled || !m.dev.enabled)
			return nullptr;
		AudioBufNode *node = audio_buf_get(chn.ring.get(), AUDIO_BUF_FREE);
		if (node || !wait_for_node)
			return node;
		if (m.send_cond.wait_for(lock, kSendWait) == std::cv_status::timeout)
			AO_LOG_AS("_ao_send_wait", VOV_LOG_WARN, "Audio Out Send Wait timeout\n");
	}
}

void return_free_node(AoModule &m, AudioBufNode *node)
{
	std::lock_guard lock(m.global);
	audio_buf_put(m.dev.chn.ring.get(), node, AUDIO_BUF_FREE);
	m.send_cond.notify_all();
}

// Scales one period from SOURCE into NODE at the channel gain and records it in the node's info.
void fill_node(AoModule &m, AudioBufNode *node, const void *source)
{
	auto size = static_cast<int32_t>(m.period.bytes.size());
	_audio_set_volume(source, node->data, size, 16, m.dev.chn.gain.load());
	*static_cast<AoNodeInfo *>(node->info) = {size, node->data};
}

// Queues NODE for the play thread.
void queue_node(AoModule &m, AudioBufNode *node, bool play_at_once)
{
	AoChannel &chn = m.dev.chn;
	std::lock_guard lock(m.global);
	if (play_at_once)
		chn.prebuffering = 0;
	audio_buf_put(chn.ring.get(), node, AUDIO_BUF_FILLED);
	chn.free--;
	chn.busy++;
	// A play thread that is writing takes the next period without waiting.
	if (m.dev.player_waiting)
		m.play_cond.notify_one();
}

uint64_t discard_count(AoModule &m)
{
	std::lock_guard lock(m.global);
	return m.dev.chn.discards;
}

// Waits until the queue has drained, or at most 5 s; false when queued audio was dropped meanwhile
// (a clear or a channel disable) and so will never play.
bool wait_drained(AoModule &m, uint64_t discards)
{
	AoChannel &chn = m.dev.chn;
	std::unique_lock lock(m.global);
	auto settled = [&] { return chn.busy == 0 || chn.discards != discards; };
	if (!m.flush_cond.wait_for(lock, kFlushWait, settled))
		AO_LOG_AS("_ao_flush_wait", VOV_LOG_WARN, "_ao_flush_wait timeout\n");
	return chn.discards == discards;
}

} // namespace

int send_frame(const void *data, int32_t len, bool wait_for_node)
{
	auto &m = ao();
	PeriodBuffer &period = m.period;
	if (!enter_copy_steps(m, __func__, __LINE__))
		return -1;
	CopySteps copying(m);
	if (len <= 0)
		return 0;
	// The limit follows the caller's latest frame size but never exceeds the period the buffer
	// was sized for at channel enable.
	size_t limit =
	        std::min<size_t>(size_t{m.dev.caller_frame_samples} * 2, period.bytes.size());
	if (static_cast<size_t>(len) > limit) {
		AO_LOG(VOV_LOG_ERROR, "ao frame size is too big, max size is %d\n",
		       static_cast<int>(limit));
		return -1;
	}
	if (!data) {
		AO_LOG(VOV_LOG_ERROR, AO_INVALID_PARAM);
		return -1;
	}
	auto *bytes = static_cast<const unsigned char *>(data);
	size_t length = static_cast<size_t>(len);
	if (length < period.free_bytes) {
		std::memcpy(period.bytes.data() + period.write_pos, bytes, length);
		period.write_pos += length;
		period.free_bytes -= length;
		return 0;
	}

	AudioBufNode *node = take_free_node(m, wait_for_node);
	if (!node)
		return -1;
	size_t head = period.free_bytes;
	std::memcpy(period.bytes.data() + period.write_pos, bytes, head);
	// Processing works on the node's copy, so that a failure drops the frame whole and leaves
	// the period buffer's earlier fill as it was.
	auto *queued = static_cast<unsigned char *>(node->data);
	std::memcpy(queued, period.bytes.data(), period.bytes.size());
	if (process_period(queued, period.bytes.size()) != 0) {
		return_free_node(m, node);
		return -1;
	}
	fill_node(m, node, queued);
	size_t rest = length - head;
	std::memcpy(period.bytes.data(), bytes + head, rest);
	period.write_pos = rest;
	period.free_bytes = period.bytes.size() - rest;
	queue_node(m, node, false);
	return 0;
}

int flush_channel()
{
	auto &m = ao();
	PeriodBuffer &period = m.period;
	if (!enter_copy_steps(m, __func__, __LINE__))
		return -1;
	CopySteps copying(m);
	// Discards count from the flush's start: a disable or clear that comes while the flush
	// fills its period drops audio the flush waits for, though its own period is not queued
	// yet.
	uint64_t discards = discard_count(m);
	// The partial period is played out padded with silence.
	std::memset(period.bytes.data() + period.write_pos, 0, period.free_bytes);
	AudioBufNode *node = take_free_node(m, true);
	if (!node)
		return -1;
	fill_node(m, node, period.bytes.data());
	period.write_pos = 0;
	period.free_bytes = period.bytes.size();
	queue_node(m, node, true);
	if (!wait_drained(m, discards))
		return -1;
	if (m.dev.stream.request_value(plat::sound::SNDCTL_EXT_SYNC_STREAM, 0) < 0) {
		int error = errno;
		AO_LOG_AS("__ao_dev_flushchnbuf", VOV_LOG_ERROR,
		          "Ao Device set SNDCTL_EXT_SYNC_STREAM error.\n");
		AO_LOG(VOV_LOG_ERROR, "err: %s\n", std::strerror(error));
		AO_LOG(VOV_LOG_ERROR, "ao dev flushchn buf error!!.\n");
		return -1;
	}
	return 0;
}

} // namespace vov::audio
