// The sensor as the ISP core drives it (streaming, links, bypass) and as the tuning device drives
// it (rate, day or night, flips, AE zones, the next frame's stamp).
#include "platform/sim/video_soc.h"

#include <cerrno>

namespace plat::sim {

using namespace plat::video;

SensorLook VideoSoc::look(uint32_t seq) const
{
	std::lock_guard lock(mutex_);
	return look_locked(seq);
}

// ---- sensor

void VideoSoc::set_sensor_streaming(bool on)
{
	std::lock_guard lock(mutex_);
	sensor_streaming_ = on;
	wake_all();
}

int VideoSoc::create_links(int32_t config)
{
	std::lock_guard lock(mutex_);
	// The value is checked before the state, so a bad config gets EINVAL even while links exist,
	// and EBUSY means a valid config came too late.
	if (config != kLinksNormal && config != kLinksIspBypass)
		return EINVAL;
	if (links_created_)
		return EBUSY;
	links_created_ = true;
	links_config_ = config;
	wake_all();
	return 0;
}

int VideoSoc::destroy_links()
{
	std::lock_guard lock(mutex_);
	if (!links_created_)
		return EINVAL;
	// links_enabled_ falls with the links, so links created again stay disabled until
	// enable_links(true).
	links_created_ = false;
	links_enabled_ = false;
	return 0;
}

int VideoSoc::enable_links(bool on)
{
	std::lock_guard lock(mutex_);
	if (!links_created_)
		return EINVAL;
	links_enabled_ = on;
	wake_all();
	return 0;
}

bool VideoSoc::bypassed() const
{
	std::lock_guard lock(mutex_);
	return bypassed_locked();
}

void VideoSoc::gate_capture_on_sensor(bool gate)
{
	std::lock_guard lock(mutex_);
	gate_ = gate;
	wake_all();
}

int VideoSoc::set_rate(uint32_t num, uint32_t den)
{
	// Both terms must fit 16 bits and be non-zero. The check reads only the arguments, so it needs
	// no lock.
	if (num == 0 || den == 0 || num > 0xffff || den > 0xffff)
		return EINVAL;
	std::lock_guard lock(mutex_);
	clock_.set_rate(num, den);
	// The epoch moves on each accepted call, even one that repeats the current rate.
	rate_epoch_++;
	wake_all();
	return 0;
}

std::pair<uint32_t, uint32_t> VideoSoc::rate() const
{
	std::lock_guard lock(mutex_);
	return {clock_.rate_num(), clock_.rate_den()};
}

void VideoSoc::set_night(bool night)
{
	std::lock_guard lock(mutex_);
	night_ = night;
}

void VideoSoc::set_flips(bool hflip, bool vflip)
{
	std::lock_guard lock(mutex_);
	hflip_ = hflip;
	vflip_ = vflip;
}

AeZone VideoSoc::ae_zone() const
{
	std::lock_guard lock(mutex_);
	return ae_zone_;
}

std::optional<std::pair<uint32_t, int64_t>>
VideoSoc::wait_next_frame(std::chrono::milliseconds timeout)
{
	Lock lock(mutex_);
	// Only a frame counted after this point ends the wait: with frames_ at 7 on entry, it takes an
	// 8th.
	uint64_t seen = frames_;
	// Registered before wake_all, so a thread woken by it finds the waiter already counted.
	frame_waiters_++;
	wake_all();
	bool made = arrived_.wait_for(lock, timeout, [&] { return frames_ > seen; });
	frame_waiters_--;
	if (!made)
		return std::nullopt;
	// This is the latest frame, which may be later than the first one after the call.
	return last_frame_;
}

} // namespace plat::sim
