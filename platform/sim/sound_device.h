// The sound device "/dev/dsp": an output stream that plays what it is given at the stream's byte
// rate through a bounded device buffer, with fault injection and read-back of the exact bytes
// played. It plays in real time, or on a virtual clock that only a test moves, so that a test of
// pacing holds whatever the machine's load. Defined in sound_device.cpp.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "platform/device.h"
#include "platform/sim/device_faults.h"
#include "platform/sim/event_log.h"
#include "platform/sound_requests.h"

namespace plat::sim {

class SoundDevice : public SimDevice {
public:
	using Clock = std::chrono::steady_clock;

	SoundDevice();
	~SoundDevice() override;

	int open(int flags) override;
	void close(int fd) override;
	int ioctl(int fd, unsigned long request, uintptr_t arg) override;

	// Device buffer size in milliseconds of the current stream (80 by default).
	void set_buffer_ms(int ms);
	// Plays SCALE times faster than the clock runs (1 by default).
	void set_time_scale(double scale);
	// From now on the device's clock stands still until advance_clock() moves it.
	void use_virtual_clock();
	void advance_clock(std::chrono::nanoseconds by);

	// Fault injection: the faults every simulated device shares (open, request, write errors,
	// a cap on what one write takes, partial PCM writes whose stall a stream disable or close
	// cuts short, the N-th call), and the two forwards older tests use. ERR 0 clears a fault.
	DeviceFaults &faults() { return faults_; }
	void fail_open(int err) { faults_.fail_open(err); }
	void fail_request(unsigned long request, int err) { faults_.fail_request(request, err); }
	// While held, a PCM write waits in the device (taking nothing) until release; a stream
	// disable or close ends the wait with EIO.
	void hold_writes(bool hold);

	// Waits until a PCM write waits in the device (held, or for room) or the device has
	// received at least BYTES in all; false on time-out.
	bool wait_write_waiting(std::chrono::milliseconds timeout, size_t bytes = SIZE_MAX);

	// Read-back.
	std::vector<uint8_t> played();
	size_t played_size();
	// Bytes the writes have handed over in all, played or not.
	size_t received() const;
	// Waits until at least BYTES have been played; false on time-out.
	bool wait_played(size_t bytes, std::chrono::milliseconds timeout);
	size_t dropped_bytes() const;
	int underruns() const;
	std::vector<Event> events() const { return log_.events(); }
	std::vector<std::string> event_texts() const { return log_.texts(); }
	// Time at which the most recent write's last byte finished (or will finish) playing, on the
	// device's clock.
	Clock::time_point play_end() const;
	// The device's clock now.
	Clock::time_point now() const;
	int rate() const;
	int channels() const;
	int gain() const;
	bool stream_enabled() const;

private:
	using Lock = std::unique_lock<std::mutex>;

	int handle_pcm_write(Lock &lock, sound::PcmWrite *request);
	// Takes as much of the write as fits at once and waits for room for the rest; the bytes
	// taken, short only when the stream goes away meanwhile.
	size_t take(Lock &lock, const uint8_t *bytes, size_t count, uint64_t generation);
	int handle_sync(Lock &lock);
	// Waits until DEADLINE on the device's clock, or for any change.
	void wait_until(Lock &lock, Clock::time_point deadline);
	Clock::time_point now_locked() const;
	void drop_pending(const char *why);
	// Moves the bytes played since the last call from the device buffer to the played bytes.
	void advance(Clock::time_point now);
	double byte_rate() const;
	// Bytes of one sample of every channel.
	size_t frame_bytes() const;
	size_t capacity() const;
	// When COUNT more bytes will have left the buffer.
	Clock::time_point drain_time(size_t count) const;
	// When the buffer will have at least NEEDED free bytes (or be empty).
	Clock::time_point room_time(size_t needed) const;
	void record(const std::string &what);
	void write_run_files() const;

	mutable std::mutex mutex_;
	std::condition_variable changed_;
	EventLog log_;
	Clock::time_point created_ = Clock::now();
	bool virtual_clock_ = false;
	Clock::time_point virtual_now_;

	DeviceFaults faults_;
	bool hold_writes_ = false;
	int writes_waiting_ = 0;
	// Times the virtual clock moved, and the count when the last write began to wait.
	uint64_t clock_moves_ = 0;
	uint64_t waiting_at_move_ = 0;
	size_t received_ = 0;

	int open_count_ = 0;
	// Bumped by close and stream disable so that waiting requests give up.
	uint64_t generation_ = 0;
	int rate_ = 8000;
	int channels_ = 1;
	int gain_ = 0;
	bool enabled_ = false;
	int buffer_ms_ = 80;
	double time_scale_ = 1.0;

	std::vector<uint8_t> pending_;
	std::vector<uint8_t> played_;
	Clock::time_point last_advance_;
	double fraction_ = 0.0;
	// Set from the first byte of a stream until a sync, flush or disable: an empty buffer in
	// between is an underrun.
	bool streaming_ = false;
	Clock::time_point empty_since_;
	Clock::time_point play_end_;
	int underruns_ = 0;
	size_t dropped_ = 0;
};

} // namespace plat::sim
