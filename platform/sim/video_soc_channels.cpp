// The capture channels' requests, as the frame channel devices pass them on.
#include "platform/sim/video_soc.h"

#include <cerrno>
#include <cstring>

namespace plat::sim {

using namespace plat::video;

namespace {

using namespace std::chrono_literals;

// A ready-count request gives up after this, so a caller's stop flag is seen between waits.
constexpr auto kReadyWait = 100ms;

} // namespace

// Called with mutex_ held; the wait releases it so that the frame's writer can lock it again and
// end the write. A partial frame is dropped first, since its write stays open until a later step
// call, which may never come.
void VideoSoc::wait_writers(Lock &lock, int channel)
{
	abort_partial(channel);
	// The channel takes no new frame meanwhile: a producer running behind its clock starts the
	// next frame at once and would otherwise keep the waiter out for ever.
	draining_[size_t(channel)] = true;
	changed_.wait(lock, [&] { return !channels_[size_t(channel)].writing(); });
	draining_[size_t(channel)] = false;
}

void VideoSoc::channel_open(int channel)
{
	std::lock_guard lock(mutex_);
	channels_[size_t(channel)].opened();
}

void VideoSoc::channel_close(int channel, int fd)
{
	// producer_mutex_ is taken before mutex_, here and in channel_stream(), and held to the end so
	// that no STREAMON can slip in between the idle check and the producer's stop.
	std::lock_guard producer(producer_mutex_);
	{
		Lock lock(mutex_);
		wait_writers(lock, channel);
		bool was_streaming = channels_[size_t(channel)].streaming();
		channels_[size_t(channel)].close(fd);
		if (was_streaming && !channels_[size_t(channel)].streaming())
			stopped_locked(channel);
		wake_all();
	}
	stop_producer_if_idle();
}

void VideoSoc::stopped_locked(int channel)
{
	// Only channel 0 has a line counter, and a halt lasts until that channel stops, so the others
	// have nothing to reset.
	if (channel != 0)
		return;
	std::shared_ptr<PhysMapping> owner;
	SocMemory::store(memory_.line_counter(owner), kLineCounterStopped);
	halted_ = false;
}

int VideoSoc::channel_set_format(int channel, FrameChanFormat &format)
{
	std::lock_guard lock(mutex_);
	return channels_[size_t(channel)].set_format(format, sensor_info());
}

int VideoSoc::channel_get_format(int channel, FrameChanFormat &format)
{
	std::lock_guard lock(mutex_);
	channels_[size_t(channel)].get_format(format, sensor_info());
	return 0;
}

int VideoSoc::channel_request_buffers(int channel, int fd, RequestBuffers &request)
{
	auto window = rmem_window();
	std::lock_guard lock(mutex_);
	return channels_[size_t(channel)].request_buffers(request, fd, window);
}

int VideoSoc::channel_set_banks(int channel, int32_t count)
{
	std::lock_guard lock(mutex_);
	return channels_[size_t(channel)].set_banks(count);
}

int VideoSoc::channel_queue(int channel, const VideoBuffer &buffer)
{
	std::lock_guard lock(mutex_);
	int err = channels_[size_t(channel)].queue(buffer);
	if (err)
		return err;
	// Filled under the same lock that queued it, so the producer cannot begin a frame in the
	// buffer before the poison is in.
	if (poison_) {
		std::shared_ptr<PhysMapping> owner;
		if (uint8_t *memory = memory_.buffer(static_cast<uint32_t>(buffer.m.userptr),
		                                     buffer.length, owner))
			std::memset(memory, kPoisonByte, buffer.length);
	}
	changed_.notify_all();
	return 0;
}

int VideoSoc::channel_dequeue(int channel, VideoBuffer &buffer)
{
	Lock lock(mutex_);
	auto &chan = channels_[size_t(channel)];
	// On a stepped clock only a test makes frames, so there is no wait. Otherwise one period is
	// allowed, 40 ms at 25 frames per second, and a changed generation ends it early.
	if (clock_mode_ != ClockMode::stepped && chan.streaming() && !chan.any_ready()) {
		uint64_t generation = chan.generation();
		auto period = std::chrono::nanoseconds(clock_.period_ns());
		arrived_.wait_for(lock, period, [&] {
			return chan.any_ready() || chan.generation() != generation;
		});
	}
	int err = chan.dequeue(buffer);
	if (!err)
		changed_.notify_all();
	return err;
}

int VideoSoc::channel_ready_count(int channel, int32_t &ready)
{
	Lock lock(mutex_);
	auto &chan = channels_[size_t(channel)];
	uint64_t generation = chan.generation();
	auto deadline = std::chrono::steady_clock::now() + kReadyWait;
	std::optional<int32_t> count;
	ready_waiters_[size_t(channel)]++;
	changed_.notify_all();
	// The predicate also takes the announcement, so its result is kept in count. It runs before
	// the first sleep, which lets a frame already announced return at once, and a count taken wins
	// over a stream end seen at the same time.
	arrived_.wait_until(lock, deadline, [&] {
		count = chan.take_announcement();
		return count || chan.generation() != generation;
	});
	ready_waiters_[size_t(channel)]--;
	if (count) {
		ready = *count;
		return 0;
	}
	return chan.generation() != generation ? ECANCELED : ETIMEDOUT;
}

int VideoSoc::channel_stream(int channel, bool on, int32_t type)
{
	std::lock_guard producer(producer_mutex_);
	{
		Lock lock(mutex_);
		auto &chan = channels_[size_t(channel)];
		if (on) {
			// Read before stream_on() makes this channel count as streaming: one that joins a
			// running channel must not restart the clock under it.
			bool was_idle = !any_streaming();
			int err = chan.stream_on(type);
			if (err)
				return err;
			if (was_idle && restart_clock_on_stream())
				clock_.start(raw_now_ns() / 1000);
		} else {
			wait_writers(lock, channel);
			bool was_streaming = chan.streaming();
			int err = chan.stream_off(type);
			if (err)
				return err;
			if (was_streaming)
				stopped_locked(channel);
		}
		wake_all();
	}
	// mutex_ is released by now, as the producer needs it to leave its loop.
	if (on)
		start_producer_if_needed();
	else
		stop_producer_if_idle();
	return 0;
}

} // namespace plat::sim
