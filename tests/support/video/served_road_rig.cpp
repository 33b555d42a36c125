/*
 * Runs the inherited fixture against the media service and a client in the same process. Only the
 * road is replaced: the base SetUp and TearDown still call start_road and stop_road and make their
 * own checks around them.
 */
#include "tests/support/video/served_road_rig.h"

#include <sched.h>

#include <chrono>

#include "al_enc_settings.h"
#include "app/qv_video_internal.h"
#include "platform/device.h"
#include "tests/support/reserved_memory_board.h"
#include "vov_sync.h"

namespace zercam::test::video {

namespace {

constexpr const char *kZvpu = "/dev/zvpu";

} // namespace

PipelineConfig small_baseline()
{
	PipelineConfig config = small_pipeline();
	config.profile = AL_PROFILE_AVC_BASELINE;
	config.max_qp = 22;
	return config;
}

void ServedRoadRig::SetUp()
{
	// System V keys are global. Where no namespace can be made, the shared one still serves
	// one rig at a time.
	static const bool private_ipc = unshare(CLONE_NEWIPC) == 0;
	(void)private_ipc;
	reserved_memory_root();
	device_ = std::make_shared<plat::sim::EncoderDevice>(
	        plat::sim::ZvpuConfig{.work = plat::sim::ZvpuConfig::Work::mosaic});
	// The encoder device must be registered before the base set-up, which starts the road.
	// TearDown removes it only after the base has stopped the road.
	plat::register_device(kZvpu, device_);
	PipelineRig::SetUp();
}

void ServedRoadRig::TearDown()
{
	PipelineRig::TearDown();
	plat::unregister_device(kZvpu);
	device_.reset();
}

void ServedRoadRig::start_road()
{
	using namespace std::chrono_literals;
	const PipelineConfig &c = config();
	mediasim::RoadConfig road;
	road.sensor_width = c.sensor_width;
	road.sensor_height = c.sensor_height;
	road.sub_width = c.sub_width;
	road.sub_height = c.sub_height;
	road.profile = c.profile;
	road.max_qp = c.max_qp;
	road.frame_width = c.sensor_width / 2;
	road.frame_height = c.sensor_height / 2;
	road_ = std::make_unique<mediasim::PipelineRoad>(road);
	ASSERT_TRUE(road_->start());
	// Points the reference at the service's regions; the rig's own are never added here.
	follow_regions(road_->regions());
	service_ = std::make_unique<mediasim::Service>();
	handlers_ = std::make_unique<mediasim::MediaHandlers>();
	handlers_->install(*service_);
	road_handlers_.install(*service_);
	ASSERT_TRUE(service_->start()) << service_->refusal();
	// The client connects only once the service is answering.
	ASSERT_TRUE(service_->wait_serving(5s));
	ASSERT_EQ(VOV_Sync_Client_Create(), 0);
	ASSERT_EQ(VOV_Sync_Client_ChannelCreate(0, 0, nullptr, nullptr), 0);
}

void ServedRoadRig::stop_road()
{
	// The client goes first, while the service can still answer its closing calls.
	stop_client();
	stop_service();
}

void ServedRoadRig::stop_client()
{
	qv::qv_video_shutdown();
	// The service answers in order, so it has acted on the last releases once it answers this.
	int32_t mode = 0;
	VOV_Sync_Client_Proc(0, VOV_SYNC_MSG_ISP_GETRUNNINGMODE, &mode, sizeof mode, 0);
	VOV_Sync_Client_Destory();
}

void ServedRoadRig::stop_service()
{
	// Either pointer is null when the set-up failed early. The service stops before the road
	// beneath it, and the handlers installed in it outlive it.
	if (service_)
		service_->stop();
	if (road_)
		road_->stop();
	service_.reset();
	handlers_.reset();
}

} // namespace zercam::test::video
