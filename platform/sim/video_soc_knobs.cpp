// What tests turn and wait on: the knobs that bend the hardware, the read-back of the channels and
// the waits for what the device files did.
#include "platform/sim/video_soc.h"

namespace plat::sim {

// COUNT is compared with the channel's total in its stats, not with the dequeues since this call;
// channel_dequeue() signals changed_ after each success.
bool VideoSoc::wait_dequeued(int channel, uint64_t count, std::chrono::milliseconds timeout)
{
	Lock lock(mutex_);
	return changed_.wait_for(
	        lock, timeout, [&] { return channels_[size_t(channel)].stats().dqbufs >= count; });
}

bool VideoSoc::wait_held(int channel, int count, std::chrono::milliseconds timeout)
{
	Lock lock(mutex_);
	return changed_.wait_for(lock, timeout,
	                         [&] { return channels_[size_t(channel)].stats().held <= count; });
}

// frames_ counts from construction, so after 10 frames a wait for 10 returns at once and the next
// frame needs 11.
bool VideoSoc::wait_frames(uint64_t count, std::chrono::milliseconds timeout)
{
	Lock lock(mutex_);
	return arrived_.wait_for(lock, timeout, [&] { return frames_ >= count; });
}

bool VideoSoc::wait_frame_waiters(int count, std::chrono::milliseconds timeout)
{
	Lock lock(mutex_);
	return changed_.wait_for(lock, timeout, [&] { return frame_waiters_ >= count; });
}

// A waiting request gives up after 100 ms, so the number can fall again soon after this returns
// true.
bool VideoSoc::wait_ready_waiters(int channel, int count, std::chrono::milliseconds timeout)
{
	Lock lock(mutex_);
	return changed_.wait_for(lock, timeout,
	                         [&] { return ready_waiters_[size_t(channel)] >= count; });
}

void VideoSoc::set_max_buffers(int channel, uint32_t count)
{
	std::lock_guard lock(mutex_);
	channels_[size_t(channel)].set_max_buffers(count);
}

void VideoSoc::set_poison(bool poison)
{
	std::lock_guard lock(mutex_);
	poison_ = poison;
}

// produce() copies the flag when it starts a frame, so a change applies from the next one.
void VideoSoc::set_low_latency(int channel, bool on)
{
	std::lock_guard lock(mutex_);
	low_latency_[size_t(channel)] = on;
}

void VideoSoc::set_status_word(int channel, std::optional<uint32_t> word)
{
	std::lock_guard lock(mutex_);
	status_words_[size_t(channel)] = word;
}

void VideoSoc::set_stalled(bool stalled)
{
	std::lock_guard lock(mutex_);
	stalled_ = stalled;
	// The free clock's producer sleeps while stalled and needs this wake-up; a paced one keeps
	// ticking without making frames.
	wake_all();
}

// Stays armed until a frame is really cut short: 40 of 1080 rows halts, while 1080 or more lets
// the frame finish.
void VideoSoc::halt_mid_frame(int rows)
{
	std::lock_guard lock(mutex_);
	halt_rows_ = rows;
}

ChannelStats VideoSoc::channel_stats(int channel) const
{
	std::lock_guard lock(mutex_);
	return channels_[size_t(channel)].stats();
}

CaptureGeometry VideoSoc::channel_geometry(int channel) const
{
	std::lock_guard lock(mutex_);
	return channels_[size_t(channel)].geometry();
}

} // namespace plat::sim
