// The pipeline rig with the media service's own road in place of its own: the service and this
// process's client library connected to it, the encoder library on the simulated mosaic core.
#pragma once

#include <memory>

#include "platform/sim/zvpu/encoder_device.h"
#include "tests/support/video/pipeline_rig.h"
#include "tools/mediasim/media_handlers.h"
#include "tools/mediasim/pipeline_road.h"
#include "tools/mediasim/road_handlers.h"
#include "tools/mediasim/service.h"

namespace zercam::test::video {

// The small pipeline in AVC baseline at a QP the simulated core encodes in pace: its pictures
// are encoded in software, pixel by pixel.
PipelineConfig small_baseline();

class ServedRoadRig : public PipelineRig {
protected:
	ServedRoadRig() : PipelineRig(small_baseline()) {}

	// The service and client in an IPC namespace of their own, the encoder device registered,
	// then the rig's set-up.
	void SetUp() override;
	void TearDown() override;

	// The service's road (its frame channel at half the sensor's size), the service around it,
	// and the client's channel to it.
	void start_road() override;
	// Stops the client, then the service.
	void stop_road() override;
	// Shuts the client's streams down and closes its channel once the service has acted on
	// their last releases.
	void stop_client();
	void stop_service();

	mediasim::PipelineRoad &road() { return *road_; }
	mediasim::Service &service() { return *service_; }
	mediasim::RoadHandlers &road_handlers() { return road_handlers_; }

private:
	std::shared_ptr<plat::sim::EncoderDevice> device_;
	std::unique_ptr<mediasim::PipelineRoad> road_;
	std::unique_ptr<mediasim::Service> service_;
	std::unique_ptr<mediasim::MediaHandlers> handlers_;
	mediasim::RoadHandlers road_handlers_;
};

} // namespace zercam::test::video
