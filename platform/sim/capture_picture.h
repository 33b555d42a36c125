// What a capture channel writes into a buffer: the sensor picture sampled onto the channel's output
// size (through its crop window, if any) in the channel's pixel format. NV12 buffers end with
// filler rows of kFillerByte up to the next multiple of 16 rows, so a reader that pads shows.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/sim/sim_sensor.h"
#include "platform/video_requests.h"

namespace plat::sim {

inline constexpr uint8_t kFillerByte = 0xA5;

struct CaptureGeometry {
	uint32_t fourcc = video::kFourccNv12;
	int width = 0;
	int height = 0;
	bool crop = false;
	int crop_left = 0;
	int crop_top = 0;
	int crop_width = 0;
	int crop_height = 0;
};

// Bytes of one picture (0 for a format the channels do not make), and of one line of its first
// plane.
uint64_t capture_size_image(const CaptureGeometry &geometry);
uint64_t capture_bytes_per_line(const CaptureGeometry &geometry);

// BT.601 video-range YUV to 8-bit B, G, R.
void yuv_to_bgr(uint8_t y, uint8_t u, uint8_t v, uint8_t bgr[3]);

// Writes a channel's picture from a rendered sensor picture (SimSensor::render) by rows, so a
// low-latency frame can be written band by band.
class CaptureWriter {
public:
	CaptureWriter(const CaptureGeometry &geometry, int sensor_width, int sensor_height);

	// Output rows [FIRST, LAST) (even bounds); the filler rows follow once LAST is the height.
	void write_rows(const uint8_t *sensor_nv12, uint8_t *out, int first, int last) const;
	int height() const { return geometry_.height; }

private:
	void write_nv12(const uint8_t *luma, const uint8_t *chroma, uint8_t *out, int first,
	                int last) const;

	CaptureGeometry geometry_;
	int sensor_width_;
	int sensor_height_;
	std::vector<int> x_map_;
	std::vector<int> y_map_;
};

// The picture a channel of GEOMETRY holds for the sensor frame LOOK, computed pixel by pixel from
// the sensor's closed form: the oracle for what the channels deliver.
std::vector<uint8_t> expected_frame(const SimSensor &sensor, const SensorLook &look,
                                    const CaptureGeometry &geometry);

} // namespace plat::sim
