#include "src/vov/audio/ao_play_thread.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <mutex>

#include "src/vov/audio/ao_log.h"
#include "src/vov/audio/ao_state.h"

namespace vov::audio {

namespace {

using namespace std::chrono_literals;

// A missed wake-up costs at most this long.
constexpr auto kPlayWait = 5s;
// An interrupted write that took nothing is tried again this many times.
constexpr int kInterruptedRetries = 3;
// The driver takes whole stereo samples; a shorter rest is not worth a request.
constexpr int32_t kMinimumWrite = 4;

// Writes one queued period to the driver. A write that makes no progress abandons the rest of
// the period instead of trying again for ever.
void play_node(OssStream &stream, const AoNodeInfo &info)
{
	auto *position = static_cast<const unsigned char *>(info.data);
	int32_t remaining = info.length;
	int retries = 0;
	while (remaining >= kMinimumWrite) {
		int32_t count = remaining;
		int result = stream.write_pcm(position, &count);
		int error = errno;
		if (result < 0)
			std::printf("err: %s\n", std::strerror(error));
		if (count <= 0) {
			if (result < 0 && error == EINTR && count == 0 &&
			    retries++ < kInterruptedRetries)
				continue;
			AO_LOG_AS("_ao_play", VOV_LOG_ERROR, "write aofd error\n");
			return;
		}
		count = std::min(count, remaining);
		position += count;
		remaining -= count;
	}
}

// Takes the next period to play, waiting while the device runs with nothing to play; null once
// the device is disabled. Called and returns with the global lock held.
AudioBufNode *next_period(AoModule &m, std::unique_lock<std::mutex> &lock)
{
	AoChannel &chn = m.dev.chn;
	while (m.dev.enabled) {
		if (!chn.enabled) {
			if (!chn.idle) {
				chn.idle = 1;
				m.idle_cond.notify_all();
			}
		} else {
			if (!chn.cache_switch)
				chn.prebuffering = 0;
			if (chn.paused) {
				chn.pause_complete = 1;
			} else if (!(chn.prebuffering && chn.busy < chn.free)) {
				if (AudioBufNode *node =
				            audio_buf_get(chn.ring.get(), AUDIO_BUF_FILLED)) {
					chn.prebuffering = 0;
					return node;
				}
				chn.prebuffering = 1;
			}
		}
		m.dev.player_waiting = true;
		m.play_cond.wait_for(lock, kPlayWait);
		m.dev.player_waiting = false;
	}
	return nullptr;
}

} // namespace

void play_thread_main()
{
	auto &m = ao();
	AoChannel &chn = m.dev.chn;
	std::unique_lock lock(m.global);
	while (AudioBufNode *node = next_period(m, lock)) {
		chn.held_by_player = 1;
		lock.unlock();
		play_node(m.dev.stream, *static_cast<const AoNodeInfo *>(node->info));
		lock.lock();
		audio_buf_put(chn.ring.get(), node, AUDIO_BUF_FREE);
		chn.held_by_player = 0;
		chn.busy--;
		chn.free++;
		if (chn.busy == 0)
			m.flush_cond.notify_all();
		m.send_cond.notify_all();
	}
	m.dev.player_running = false;
	m.idle_cond.notify_all();
	lock.unlock();
	AO_LOG(VOV_LOG_INFO, "ao record thread exit\n");
}

} // namespace vov::audio
