// The camera's video road inside the media service: the sensor through the ISP, frame-source
// channel 0 at the sensor's size, an OSD group drawing the road's regions, encoder channels 0 (the
// sensor's size) and 1 (a smaller picture at a lower rate) bound frame source -> OSD -> encoder,
// JPEG channel 2 on channel 0's stream buffers (it receives pictures only while a snapshot is
// taken), and extension channel 3, a smaller NV12 copy of channel 0's frames taken by reference.
#pragma once

#include <cstdint>

#include "tools/mediasim/road_regions.h"
#include "vov_isp.h"

namespace mediasim {

struct RoadConfig {
	int sensor_width = 1920;
	int sensor_height = 1080;
	// Encoder channel 1.
	int sub_width = 640;
	int sub_height = 360;
	uint32_t sub_fps = 15;
	uint32_t gop = 50;
	// The encoder library's profile code of both channels; 0: AVC High.
	uint32_t profile = 0;
	// Both channels' highest QP; 0 keeps the default.
	int16_t max_qp = 0;
	// Extension channel 3.
	int frame_width = 640;
	int frame_height = 360;
};

// Encoder channels of the main and sub streams and the snapshot, and the frame-source channel of
// the frames.
inline constexpr int kMainEncoder = 0;
inline constexpr int kSubEncoder = 1;
inline constexpr int kJpegEncoder = 2;
inline constexpr int kFrameChannel = 3;

class PipelineRoad {
public:
	explicit PipelineRoad(RoadConfig config) : config_(config) {}
	~PipelineRoad() { stop(); }
	PipelineRoad(const PipelineRoad &) = delete;
	PipelineRoad &operator=(const PipelineRoad &) = delete;

	// Brings the road up to streaming; false, with what was made taken down again, when a
	// step fails.
	bool start();
	// Takes down whatever start made, in the reverse order. Safe to call twice.
	void stop();
	// Starts or stops the camera's capture (the frame-source channels) on a started road: the
	// bindings, the encoder channels and what they hold stay. Not called beside start or stop.
	bool set_capturing(bool capturing);

	const RoadConfig &config() const { return config_; }
	RoadRegions &regions() { return regions_; }

private:
	bool bring_up();
	bool start_isp();
	bool start_encoder();

	RoadConfig config_;
	IspSensorRecord sensor_{};
	RoadRegions regions_;
	bool system_ = false;
	bool bound_ = false;
	bool capturing_ = false;
};

} // namespace mediasim
