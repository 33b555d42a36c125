// The SoC's construction and the state every concern reads: whether the sensor captures, whether
// any channel streams, and the wake-up of everyone waiting on a change.
#include "platform/sim/video_soc.h"

#include <algorithm>

namespace plat::sim {

using namespace plat::video;

VideoSoc::VideoSoc(const Config &config)
        : clock_mode_(config.clock), sensor_width_(config.sensor_width),
          sensor_height_(config.sensor_height),
          sensor_(config.sensor_width, config.sensor_height), channels_{CaptureChannel(0),
                                                                        CaptureChannel(1),
                                                                        CaptureChannel(2)},
          picture_(sensor_.picture_bytes())
{}

VideoSoc::~VideoSoc()
{
	producer_.stop();
}

SensorInfo VideoSoc::sensor_info() const
{
	return {sensor_width_, sensor_height_, bypassed_locked()};
}

bool VideoSoc::bypassed_locked() const
{
	return links_created_ && links_config_ == kLinksIspBypass;
}

bool VideoSoc::capturing() const
{
	return !gate_ || (sensor_streaming_ && links_created_ && links_enabled_);
}

bool VideoSoc::any_streaming() const
{
	return std::any_of(channels_.begin(), channels_.end(),
	                   [](const CaptureChannel &channel) { return channel.streaming(); });
}

SensorLook VideoSoc::look_locked(uint32_t seq) const
{
	return SensorLook{seq, hflip_, vflip_, night_};
}

void VideoSoc::wake_all()
{
	changed_.notify_all();
	arrived_.notify_all();
}

} // namespace plat::sim
