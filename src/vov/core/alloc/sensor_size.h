// The sensor size that the pipeline's sensor registration records; the allocator's fast-start
// reservation is never smaller than one frame of it.
#pragma once

#include <atomic>
#include <cstdint>

namespace vov {

extern std::atomic<uint32_t> gSensorWidth;
extern std::atomic<uint32_t> gSensorHeight;

// Called by the sensor registration once the sensor is known; nothing resets the words.
void set_sensor_wh(uint32_t width, uint32_t height);

} // namespace vov
