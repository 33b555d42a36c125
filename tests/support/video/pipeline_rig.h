// The whole video road in one test process: the stepped simulated SoC, the ISP with its sensor,
// frame-source channel 0 at the sensor's size, an OSD group with one region of each drawn kind
// and two encoder channels (the sensor's size, and a third of it at 15 frames a second), bound
// frame source -> OSD -> encoder. Below the encoder front end sits whatever codec the program
// links: the codec API's stand-in, or the encoder library.
//
// Tear-down checks what a clean stop leaves: no frame reference, no simulated capture or
// image-processing descriptor open, the process's threads and the allocator's blocks as before.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "tests/support/video/osd_ref.h"
#include "tools/mediasim/road_regions.h"
#include "vov_encoder.h"
#include "vov_isp.h"

namespace plat::sim {
class IpuDevice;
class VideoSoc;
struct VideoDevices;
} // namespace plat::sim

namespace zercam::test::video {

struct PipelineConfig {
	// Both channels' codec profile (the encoder library's code); 0: AVC High.
	uint32_t profile = 0;
	int sensor_width = 1920;
	int sensor_height = 1080;
	// Channel 1's picture.
	int sub_width = 640;
	int sub_height = 360;
	uint32_t sub_fps = 15;
	uint32_t gop = 50;
	// Both channels' highest QP; 0 keeps the default.
	int16_t max_qp = 0;
};

// The set-up a build's emulated 32-bit run uses: a small sensor, so the same tests stay quick.
PipelineConfig small_pipeline();

// Frames encoder channel CHN dropped for want of room for their streams; -1 with no channel.
int32_t dropped_for_room(int chn);

// One stream as a reader took it.
struct TakenStream {
	uint32_t seq = 0;
	uint32_t pack_count = 0;
	// Each pack starts where the one before it ends.
	bool contiguous = false;
	bool idr = false;
	int64_t timestamp = 0;
	std::vector<uint8_t> bytes;
	// The picture pack.
	uint32_t picture_offset = 0;
	uint32_t picture_length = 0;
};

class PipelineRig : public testing::Test {
protected:
	// The set-up of the next SetUp.
	explicit PipelineRig(PipelineConfig config = {});
	~PipelineRig() override;

	void SetUp() override;
	void TearDown() override;
	// Brings the road up once the devices stand, and takes it down before the tear-down's
	// checks: the rig's own set-up, unless a level runs another.
	virtual void start_road();
	virtual void stop_road();

	// Makes one sensor frame.
	void step();
	// The next stream of channel CHN (given back at once); nullopt when none came.
	static std::optional<TakenStream> take(int chn);
	// Streams of channel CHN taken and not yet released, and frames it encoded.
	static EncChnStat query(int chn);

	// What encoder channel CHN receives of sensor frame SEQ: the capture picture with its
	// filler rows, drawn over by the regions, brought to the channel's size; its planes as an
	// NV12 frame of rows aligned to 16.
	std::vector<uint8_t> reference(int chn, uint32_t seq) const;
	// What encoder channel CHN receives of the frame whose channel-0 reference is MAIN: a test
	// that checks both channels draws each frame once (drawing is most of a reference's cost).
	std::vector<uint8_t> reference(int chn, const std::vector<uint8_t> &main) const;
	// Channel 0's picture of sensor frame SEQ before the regions draw on it, in the same
	// layout.
	std::vector<uint8_t> source(uint32_t seq) const;

	// The regions as added: a rectangle, a one-value bitmap, covers at alpha 255 and 128, and
	// a picture, side by side in one band.
	using Region = mediasim::RoadRegions::Index;
	static constexpr Region kRect = mediasim::RoadRegions::kRect;
	static constexpr Region kBitmap = mediasim::RoadRegions::kBitmap;
	static constexpr Region kCover = mediasim::RoadRegions::kCover;
	static constexpr Region kHalfCover = mediasim::RoadRegions::kHalfCover;
	static constexpr Region kPicture = mediasim::RoadRegions::kPicture;
	const RefRegion &region(Region index) const { return regions_[index]; }
	// Shows or hides a region for the frames made from now on, in the pipeline and the
	// reference alike.
	void show_region(Region index, bool show);
	// Draws DRAWN in the reference: the regions of a road that another set-up brought up.
	void follow_regions(const mediasim::RoadRegions &drawn);

	const PipelineConfig &config() const { return config_; }
	plat::sim::VideoSoc &soc();
	plat::sim::IpuDevice &ipu();
	int channel_width(int chn) const;
	int channel_height(int chn) const;

private:
	void start_isp();
	void start_osd();
	void start_encoder();
	std::string allocator_blocks() const;

	PipelineConfig config_;
	// The simulated devices, held apart: their headers and the codec API's clash.
	std::unique_ptr<plat::sim::VideoDevices> devices_;
	IspSensorRecord sensor_{};
	std::set<std::string> threads_before_;
	std::string blocks_before_;
	int chip_ = 0;
	mediasim::RoadRegions own_regions_;
	// The regions the reference draws.
	std::vector<RefRegion> regions_;
	bool bound_ = false;
};

} // namespace zercam::test::video
