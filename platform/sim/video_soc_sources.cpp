// The content source the sensor renders, switched only while nothing renders.
#include "platform/sim/video_soc.h"

namespace plat::sim {

bool VideoSoc::use_pattern()
{
	return switch_source([](SimSensor &sensor) {
		sensor.use_pattern();
		return true;
	});
}

bool VideoSoc::use_blocks()
{
	return switch_source([](SimSensor &sensor) {
		sensor.use_blocks();
		return true;
	});
}

bool VideoSoc::use_clip(const std::string &path)
{
	return switch_source([&](SimSensor &sensor) { return sensor.use_clip(path); });
}

bool VideoSoc::switch_source(const std::function<bool(SimSensor &)> &change)
{
	// Nothing may render meanwhile: neither a stepping caller nor the producer thread, which
	// ends only after the last stream off has returned.
	std::lock_guard producer(producer_mutex_);
	std::lock_guard produce(produce_mutex_);
	std::lock_guard lock(mutex_);
	if (any_streaming() || producer_.started())
		return false;
	picture_rendered_ = false;
	return change(sensor_);
}

} // namespace plat::sim
