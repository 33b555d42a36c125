#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <new>
#include <thread>

#include "platform/sound_requests.h"
#include "src/vov/audio/ao_log.h"
#include "src/vov/audio/ao_ops.h"
#include "src/vov/audio/ao_state.h"

namespace vov::audio {

namespace {

using namespace std::chrono_literals;

constexpr auto kPausePoll = 100ms;
constexpr int kPausePolls = 30;
// A channel disable lets the play thread finish the period it is writing for twenty looks of
// 100 ms: a driver that has taken nothing by then takes nothing at all.
constexpr auto kPlayerFinishWait = 2s;

// Sizes the period buffer for one device period; false after logging why it could not.
bool alloc_period_buffer(PeriodBuffer &period, int64_t size)
{
	if (size <= 0) {
		AO_LOG(VOV_LOG_ERROR, "fun:%s,parameter size is smaller than zero.\n",
		       "_ao_alloc_buf");
		return false;
	}
	try {
		period.bytes.assign(static_cast<size_t>(size), 0);
	} catch (const std::bad_alloc &) {
		AO_LOG(VOV_LOG_ERROR, "fun:%s,malloc buf failed\n", "_ao_alloc_buf");
		return false;
	}
	period.write_pos = 0;
	period.free_bytes = period.bytes.size();
	return true;
}

void release_period_buffer(PeriodBuffer &period)
{
	period.bytes.clear();
	period.bytes.shrink_to_fit();
	period.write_pos = 0;
	period.free_bytes = 0;
}

// A driver that takes no data holds the play thread in its write for good, and only a stream
// disable ends that write (the period is lost, and the play thread says so). The stream is
// enabled again for the channel's next enable. Called and returns with the global lock held.
void end_stalled_write(AoModule &m, std::unique_lock<std::mutex> &lock)
{
	if (m.dev.stream.request_value(plat::sound::SNDCTL_EXT_DISABLE_STREAM, 1) < 0)
		AO_LOG(VOV_LOG_ERROR, "Ao Device set SNDCTL_EXT_DISABLE_STREAM error.\n");
	m.idle_cond.wait(lock, [&] { return m.dev.chn.idle || !m.dev.player_running; });
	if (m.dev.stream.request_value(plat::sound::SNDCTL_EXT_ENABLE_STREAM, 1) < 0)
		AO_LOG(VOV_LOG_ERROR, "Ao Device set SNDCTL_EXT_ENABLE_STREAM error.\n");
}

} // namespace

int channel_enable()
{
	auto &m = ao();
	std::lock_guard lifecycle(m.lifecycle);
	AoChannel &chn = m.dev.chn;
	std::lock_guard lock(m.global);
	if (chn.enabled) {
		AO_LOG(VOV_LOG_ERROR, "Ao Channel is already enabled.\n");
		return 0;
	}
	int64_t period_size = int64_t{m.dev.attr.numPerFrm} * 2;
	if (!alloc_period_buffer(m.period, period_size)) {
		AO_LOG(VOV_LOG_ERROR, "line:%d,ao play alloc buf failed.\n", __LINE__);
		return -1;
	}
	chn.ring.reset(audio_buf_create(m.dev.attr.frmNum, static_cast<int32_t>(period_size),
	                                sizeof(AoNodeInfo)));
	if (!chn.ring) {
		AO_LOG(VOV_LOG_ERROR, "ao_buf alloc error\n");
		AO_LOG(VOV_LOG_ERROR, "_ao_chn_enable failed\n");
		release_period_buffer(m.period);
		return -1;
	}
	chn.total = chn.free = static_cast<int>(m.dev.attr.frmNum);
	chn.busy = 0;
	chn.held_by_player = 0;
	{
		std::lock_guard volume(chn.volume_lock);
		chn.gain = 1.0;
		chn.saved_gain = 1.0;
		chn.volume = 60;
	}
	chn.pause_complete = 0;
	chn.paused = 0;
	chn.prebuffering = 1;
	chn.cache_switch = 1;
	chn.idle = 0;
	chn.enabled = 1;
	m.play_cond.notify_all();
	return 0;
}

bool channel_enabled()
{
	auto &m = ao();
	std::lock_guard lock(m.global);
	return m.dev.chn.enabled != 0;
}

void stop_channel_locked()
{
	auto &m = ao();
	AoChannel &chn = m.dev.chn;
	{
		std::unique_lock lock(m.global);
		chn.enabled = 0;
		chn.idle = 0;
		chn.discards++;
		m.play_cond.notify_all();
		m.send_cond.notify_all();
		m.flush_cond.notify_all();
		// The ring and the period buffer go only when neither the play thread nor a sender
		// can still touch them.
		auto player_idle = [&] { return chn.idle || !m.dev.player_running; };
		if (!m.idle_cond.wait_for(lock, kPlayerFinishWait, player_idle))
			end_stalled_write(m, lock);
		m.idle_cond.wait(lock, [&] { return player_idle() && chn.in_copy == 0; });
		chn.ring.reset();
		chn.idle = 0;
		release_period_buffer(m.period);
	}
	stop_soft_mute();
}

int channel_disable()
{
	std::lock_guard lifecycle(ao().lifecycle);
	stop_channel_locked();
	return 0;
}

int channel_pause()
{
	auto &m = ao();
	AoChannel &chn = m.dev.chn;
	{
		std::lock_guard lock(m.global);
		chn.paused = 1;
		m.play_cond.notify_all();
	}
	for (int poll = 0; poll < kPausePolls; poll++) {
		std::this_thread::sleep_for(kPausePoll);
		std::lock_guard lock(m.global);
		if (chn.pause_complete) {
			chn.pause_complete = 0;
			return 0;
		}
	}
	std::puts("warn: wait pause_complete too long time");
	std::lock_guard lock(m.global);
	chn.pause_complete = 0;
	return 0;
}

int channel_resume()
{
	auto &m = ao();
	std::lock_guard lock(m.global);
	m.dev.chn.paused = 0;
	m.play_cond.notify_all();
	return 0;
}

int channel_clear()
{
	auto &m = ao();
	AoChannel &chn = m.dev.chn;
	std::lock_guard lock(m.global);
	if (chn.ring)
		audio_buf_flush(chn.ring.get());
	// A period the play thread is writing stays busy until it comes back to the free list.
	chn.busy = chn.held_by_player;
	chn.free = chn.total - chn.busy;
	chn.discards++;
	m.flush_cond.notify_all();
	m.send_cond.notify_all();
	if (m.dev.stream.request_value(plat::sound::SNDCTL_EXT_FLUSH_STREAM, 0) < 0) {
		int error = errno;
		AO_LOG_AS("__ao_dev_clearbuf", VOV_LOG_ERROR,
		          "Ao Device set SNDCTL_EXT_FLUSH_STREAM error.\n");
		AO_LOG(VOV_LOG_ERROR, "err: %s\n", std::strerror(error));
		AO_LOG(VOV_LOG_ERROR, "ao dev clear buf error!!.\n");
	}
	return 0;
}

int channel_query(AoChnState &state)
{
	auto &m = ao();
	std::lock_guard lock(m.global);
	state.chnTotalNum = m.dev.chn.total;
	state.chnFreeNum = m.dev.chn.free;
	state.chnBusyNum = m.dev.chn.busy;
	return 0;
}

int channel_cache_switch(int flag)
{
	auto &m = ao();
	std::lock_guard lock(m.global);
	m.dev.chn.cache_switch = flag;
	m.play_cond.notify_all();
	return 0;
}

} // namespace vov::audio
