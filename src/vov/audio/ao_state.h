// The state of audio output: one device with one channel, the period buffer that packs callers'
// frames, and the locks and conditions that tie the callers to the play thread. The module itself,
// ao(), is defined in ao_device.cpp.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/stoppable_thread.h"
#include "src/vov/audio/abuf.h"
#include "src/vov/audio/gain_ramp.h"
#include "src/vov/audio/oss_stream.h"
#include "vov_audio.h"

namespace vov::audio {

// What each ring node's info area holds: the queued period's length and where its bytes are.
struct AoNodeInfo {
	int32_t length;
	void *data;
};

struct RingDeleter {
	void operator()(AudioBuf *ring) const { audio_buf_destroy(ring); }
};
using Ring = std::unique_ptr<AudioBuf, RingDeleter>;

struct AoChannel {
	// Guarded by the global lock.
	int enabled = 0;
	int paused = 0;
	int pause_complete = 0;
	int idle = 0;
	int total = 0;
	int free = 0;
	int busy = 0;
	// Nodes the play thread has taken from the filled list and is writing (0 or 1).
	int held_by_player = 0;
	// Sends and flushes inside their copy steps; the ring and period buffer stay until it is 0.
	int in_copy = 0;
	int prebuffering = 1;
	int cache_switch = 1;
	// Counts the times queued audio was dropped (a clear, a channel disable), so that a flush
	// waiting for the ring to drain learns that what it waits for will never play.
	uint64_t discards = 0;
	Ring ring;

	// Level controls: written by the volume calls and the ramp threads, read by the sender.
	std::atomic<double> gain{1.0};
	std::atomic<int> muted{0};
	std::mutex volume_lock;
	std::atomic<int> volume{60};
	std::atomic<double> saved_gain{1.0};
	std::atomic<int> hardware_gain{0};
};

// The partial period that frames are packed into. Only the one sending thread touches it between
// channel enable and disable.
struct PeriodBuffer {
	std::vector<unsigned char> bytes;
	size_t write_pos = 0;
	size_t free_bytes = 0;
};

struct AoDevice {
	int id = 0;
	// Guarded by the global lock.
	int enabled = 0;
	bool player_running = false;
	// Set while the play thread waits on the play condition: only then does a queued period
	// need to wake it.
	bool player_waiting = false;
	OssStream stream;
	plat::StoppableThread play_thread;
	// Guarded by the lifecycle lock.
	VOVAudioPubAttr attr{};
	// The caller's own samples per frame; the sender reads it for its frame-size limit.
	std::atomic<uint32_t> caller_frame_samples{0};
	AoChannel chn;
};

struct AoModule {
	// Serialises device and channel start and stop and attribute changes.
	std::mutex lifecycle;
	std::mutex global;
	// Wakes the play thread: a new period, or a channel or device state change.
	std::condition_variable play_cond;
	// Wakes a sender waiting for a free node.
	std::condition_variable send_cond;
	// Wakes a flush waiting for the busy count to reach 0.
	std::condition_variable flush_cond;
	// Wakes a channel disable waiting for the play thread's idle mark and the copies to end.
	std::condition_variable idle_cond;
	AoDevice dev;
	PeriodBuffer period;
	// The soft-mute ramp, stopped by a new ramp, a channel disable and the program's end.
	GainRamp ramp;
};

AoModule &ao();

} // namespace vov::audio
