// One capture channel's driver state: its format, its user-pointer buffers and their life (with the
// application, queued, being written, ready, dequeued), the announcements of ready frames and the
// channel's counters. Plain state: the video SoC calls it under its own lock.
#pragma once

#include <cstdint>
#include <deque>
#include <optional>
#include <vector>

#include "platform/sim/capture_picture.h"
#include "platform/sim/kernel_cmdline.h"
#include "platform/video_requests.h"

namespace plat::sim {

struct ChannelStats {
	uint64_t produced = 0;     // frames written into a buffer
	uint64_t dropped = 0;      // frames due with no queued buffer
	uint64_t qbufs = 0;        // successful QBUF requests
	uint64_t dqbufs = 0;       // successful DQBUF requests
	uint64_t empty_dqbufs = 0; // DQBUF requests that found nothing ready
	uint64_t announcements = 0;
	int held = 0; // buffers dequeued and not queued again
	int held_max = 0;
	int descriptors = 0;
	int bank_count = 0;
};

// What the sensor side tells a channel when it negotiates a format.
struct SensorInfo {
	int width;
	int height;
	bool bypass;
};

class CaptureChannel {
public:
	explicit CaptureChannel(int index) : index_(index) {}

	int index() const { return index_; }

	// Requests; each returns 0 or the errno to fail with.
	int set_format(video::FrameChanFormat &format, const SensorInfo &sensor);
	void get_format(video::FrameChanFormat &format, const SensorInfo &sensor) const;
	int request_buffers(video::RequestBuffers &request, int fd, std::optional<PhysWindow> rmem);
	int set_banks(int32_t count);
	int queue(const video::VideoBuffer &buffer);
	int dequeue(video::VideoBuffer &buffer);
	// Consumes the announcement of the oldest unannounced ready buffer: the number of ready
	// buffers, or none while every ready buffer is announced.
	std::optional<int32_t> take_announcement();
	int stream_on(int32_t type);
	int stream_off(int32_t type);
	// A descriptor closes: the one that owns the buffers releases them, as a stream off and a
	// request for no buffers.
	void close(int fd);
	void opened() { stats_.descriptors++; }

	bool streaming() const { return streaming_; }
	bool has_format() const { return format_.has_value(); }
	const CaptureGeometry &geometry() const { return geometry_; }
	uint64_t size_image() const { return capture_size_image(geometry_); }
	const ChannelStats &stats() const { return stats_; }
	// Bumped by every stream off and close, so that waiting requests give up.
	uint64_t generation() const { return generation_; }
	bool any_ready() const { return !ready_.empty(); }
	bool has_queued() const { return !queued_.empty(); }

	// The frame producer's side.
	struct Target {
		uint32_t index;
		uint32_t userptr;
		uint32_t length;
	};
	// Takes the oldest queued buffer for frame SEQ, or counts the frame dropped.
	std::optional<Target> begin_frame(uint32_t seq, int64_t stamp_us, uint32_t status);
	// The buffer becomes dequeueable (a low-latency frame: before it is written).
	void make_ready(uint32_t index);
	// The producer no longer writes the buffer.
	void end_write(uint32_t index);
	bool writing() const;

	// Knobs.
	void set_max_buffers(uint32_t count) { max_buffers_ = count; }
	uint32_t max_buffers() const { return max_buffers_; }

private:
	enum class State { idle, queued, writing, ready, held };
	struct Buffer {
		State state = State::idle;
		uint32_t userptr = 0;
		uint32_t length = 0;
		uint32_t seq = 0;
		int64_t stamp_us = 0;
		uint32_t status = 0;
		bool announced = false;
		bool writer = false;
	};

	void return_all();
	void set_held(Buffer &buffer, bool held);

	int index_;
	std::optional<video::FrameChanFormat> format_;
	CaptureGeometry geometry_;
	std::vector<Buffer> buffers_;
	std::deque<uint32_t> queued_;
	std::deque<uint32_t> ready_;
	std::optional<PhysWindow> rmem_;
	int owner_fd_ = -1;
	bool streaming_ = false;
	uint64_t generation_ = 0;
	uint32_t max_buffers_ = 32;
	ChannelStats stats_;
};

} // namespace plat::sim
