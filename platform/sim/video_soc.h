// The simulated SoC video hardware that the device files front: the sensor (size, rate, day or
// night, flips, streaming and links), capture channels 0..2, the frame counter the ISP publishes
// under /proc, channel 0's line-counter register and the frame clock.
//
// The clock is stepped (a test makes frames with step()), paced (a producer thread makes one frame
// per period on absolute deadlines, from the first STREAMON until no channel streams) or free (the
// producer makes frames as fast as buffers come back, the content rendered once and only the
// barcode redrawn). Stamps are CLOCK_MONOTONIC_RAW microseconds, t0 being the first STREAMON.
//
// One mutex guards it all, so its sources go by concern: video_soc_clock.cpp (the ticks and the
// producer thread), video_soc_produce.cpp (one frame into the buffers), video_soc_sensor.cpp,
// video_soc_sources.cpp (the content), video_soc_channels.cpp (the capture requests) and
// video_soc_knobs.cpp (what tests turn and wait on); soc_memory.h maps what it writes into.
#pragma once

#include <array>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/sim/capture_channel.h"
#include "platform/sim/frame_clock.h"
#include "platform/sim/sim_sensor.h"
#include "platform/sim/soc_memory.h"
#include "platform/stoppable_thread.h"
#include "platform/video_requests.h"

namespace plat::sim {

enum class ClockMode { stepped, paced, free };

inline constexpr int kCaptureChannels = 3;
inline constexpr int kLowLatencyBandRows = 16;
inline constexpr char kFrameCounterPath[] = "/proc/za/isp/isp-w02";

class VideoSoc {
public:
	struct Config {
		ClockMode clock = ClockMode::stepped;
		int sensor_width = 1920;
		int sensor_height = 1080;
	};

	explicit VideoSoc(const Config &config);
	~VideoSoc();
	VideoSoc(const VideoSoc &) = delete;
	VideoSoc &operator=(const VideoSoc &) = delete;

	// Stepped clock. Makes FRAMES ticks, each a frame if the sensor captures and some channel
	// streams, and returns the frames made (-1 unless stepped). A low-latency frame left half
	// written by step_rows() is completed first.
	int step(int frames);
	// Writes ROWS more rows of the low-latency frame in progress on channel 0, starting the
	// next frame if none is in progress; returns the rows written so far (-1 when no frame can
	// start).
	int step_rows(int rows);

	// Waits until channel CHANNEL has served COUNT dequeues, or the sensor has made COUNT
	// frames; false on time-out.
	bool wait_dequeued(int channel, uint64_t count, std::chrono::milliseconds timeout);
	bool wait_frames(uint64_t count, std::chrono::milliseconds timeout);
	// Waits until channel CHANNEL's client holds at most COUNT buffers; false on time-out.
	bool wait_held(int channel, int count, std::chrono::milliseconds timeout);
	// Waits until COUNT callers wait for the next frame (wait_next_frame()).
	bool wait_frame_waiters(int count, std::chrono::milliseconds timeout);
	// Waits until COUNT callers wait in the ready-count request of CHANNEL.
	bool wait_ready_waiters(int channel, int count, std::chrono::milliseconds timeout);
	// Frames the sensor made so far.
	uint64_t frames() const;
	// The producer thread runs (paced and free clocks).
	bool producer_running() const;

	// Sensor, as the ISP core drives it. Capture runs while the sensor streams and its links
	// are created and enabled, unless a test switches that gate off.
	int sensor_width() const { return sensor_width_; }
	int sensor_height() const { return sensor_height_; }
	void set_sensor_streaming(bool on);
	int create_links(int32_t config);
	int destroy_links();
	int enable_links(bool on);
	bool bypassed() const;
	void gate_capture_on_sensor(bool gate);

	// Sensor, as the tuning device drives it.
	int set_rate(uint32_t num, uint32_t den);
	std::pair<uint32_t, uint32_t> rate() const;
	void set_night(bool night);
	void set_flips(bool hflip, bool vflip);
	video::AeZone ae_zone() const;
	// Waits up to TIMEOUT for the next frame: its sequence and stamp.
	std::optional<std::pair<uint32_t, int64_t>>
	wait_next_frame(std::chrono::milliseconds timeout);

	// The content source, switched while nothing streams (else false).
	bool use_pattern();
	bool use_blocks();
	bool use_clip(const std::string &path);
	const SimSensor &sensor() const { return sensor_; }
	// How frame SEQ looks with the current flips and night mode.
	SensorLook look(uint32_t seq) const;

	// Capture channel requests; each returns 0 or the errno to fail with.
	void channel_open(int channel);
	void channel_close(int channel, int fd);
	int channel_set_format(int channel, video::FrameChanFormat &format);
	int channel_get_format(int channel, video::FrameChanFormat &format);
	int channel_request_buffers(int channel, int fd, video::RequestBuffers &request);
	int channel_set_banks(int channel, int32_t count);
	int channel_queue(int channel, const video::VideoBuffer &buffer);
	// Nothing ready: EAGAIN at once when stepped, after one period otherwise.
	int channel_dequeue(int channel, video::VideoBuffer &buffer);
	// Waits up to 100 ms for an unannounced ready frame; a stream off or close ends the wait.
	int channel_ready_count(int channel, int32_t &ready);
	int channel_stream(int channel, bool on, int32_t type);

	// Knobs.
	// A request for buffers grants at most COUNT.
	void set_max_buffers(int channel, uint32_t count);
	// QBUF fills the buffer with kPoisonByte at once.
	void set_poison(bool poison);
	// Frames of CHANNEL carry mode 1 (low latency); only channel 0 has a line counter.
	void set_low_latency(int channel, bool on);
	// DQBUF reports WORD as the status instead of the frame's mode.
	void set_status_word(int channel, std::optional<uint32_t> word);
	// While stalled, ticks make no frame.
	void set_stalled(bool stalled);
	// The next low-latency frame stops after ROWS rows and the producer makes nothing more
	// until channel 0 streams off.
	void halt_mid_frame(int rows);

	ChannelStats channel_stats(int channel) const;
	// The geometry channel CHANNEL negotiated.
	CaptureGeometry channel_geometry(int channel) const;

	static constexpr uint8_t kPoisonByte = 0xDB;

private:
	using Lock = std::unique_lock<std::mutex>;
	// One buffer being written for one frame.
	struct Write {
		int channel = 0;
		CaptureChannel::Target target{};
		uint8_t *memory = nullptr;
		std::shared_ptr<PhysMapping> memory_owner;
		std::shared_ptr<const CaptureWriter> writer;
		uint32_t *line_counter = nullptr;
		std::shared_ptr<PhysMapping> register_owner;
		bool low_latency = false;
	};
	// A low-latency frame that step_rows() writes on.
	struct PartialFrame {
		Write write;
		int rows_done = 0;
		int height = 0;
	};

	SensorInfo sensor_info() const;
	bool bypassed_locked() const;
	bool capturing() const;
	bool any_streaming() const;
	SensorLook look_locked(uint32_t seq) const;
	// One period passes: a frame if the sensor captures. PARTIAL_ROWS leaves channel 0's
	// low-latency frame after that many rows, for step_rows().
	bool tick_locked(Lock &lock, std::optional<int> partial_rows);
	void produce(Lock &lock, uint32_t seq, int64_t stamp_us, std::optional<int> partial_rows);
	void write_bands(const Write &write, int first, int last);
	void continue_partial(Lock &lock, int rows);
	void abort_partial(int channel);
	// Waits until the producer no longer writes a buffer of CHANNEL.
	void wait_writers(Lock &lock, int channel);
	// Wakes every waiter of both conditions, after a change made under the mutex (held or
	// released since).
	void wake_all();
	void stopped_locked(int channel);
	bool restart_clock_on_stream() const;
	bool free_has_work() const;
	bool switch_source(const std::function<bool(SimSensor &)> &change);
	void write_frame_counter(uint64_t count);
	void producer_body(StoppableThread &self);
	void start_producer_if_needed();
	void stop_producer_if_idle();

	const ClockMode clock_mode_;
	const int sensor_width_;
	const int sensor_height_;

	mutable std::mutex mutex_;
	std::condition_variable_any changed_;
	// What the readers of frames wait for: a frame made ready or counted, or a stream's end
	// (generation). Kept apart from changed_ so that the per-frame queue, dequeue and
	// ready-count calls, which change nothing a reader waits for, do not wake the readers:
	// each such wake-up contends for the mutex with the caller on the frame's way.
	std::condition_variable arrived_;
	SimSensor sensor_;
	FrameClock clock_;
	uint64_t rate_epoch_ = 0;
	std::array<CaptureChannel, kCaptureChannels> channels_;

	bool sensor_streaming_ = false;
	bool links_created_ = false;
	int32_t links_config_ = video::kLinksNormal;
	bool links_enabled_ = false;
	bool gate_ = true;
	bool hflip_ = false;
	bool vflip_ = false;
	bool night_ = false;
	uint32_t next_seq_ = 0;
	uint64_t frames_ = 0;
	std::optional<std::pair<uint32_t, int64_t>> last_frame_;
	video::AeZone ae_zone_{};

	bool poison_ = false;
	bool stalled_ = false;
	std::optional<int> halt_rows_;
	bool halted_ = false;
	std::array<int, kCaptureChannels> ready_waiters_{};
	int frame_waiters_ = 0;
	std::array<bool, kCaptureChannels> low_latency_{};
	// A stream-off or close of the channel waits for the frame being written into it.
	std::array<bool, kCaptureChannels> draining_{};
	std::array<std::optional<uint32_t>, kCaptureChannels> status_words_{};
	std::optional<PartialFrame> partial_;

	// The frames' buffers and the line counter as the SoC reaches them, under mutex_.
	SocMemory memory_;

	// The producer's own picture, touched by one producing call at a time: the producer thread,
	// or a stepping test thread holding produce_mutex_.
	std::mutex produce_mutex_;
	std::vector<uint8_t> picture_;
	bool picture_rendered_ = false;
	SensorLook rendered_look_;

	// Serialises starting and stopping the producer; the producer never takes it.
	mutable std::mutex producer_mutex_;
	StoppableThread producer_;
};

} // namespace plat::sim
