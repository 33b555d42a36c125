// The video road captures only while a client has a channel its pictures reach (a stream, the
// snapshot or the frames): a service nobody reads costs no sensor, OSD or encoder work.
#pragma once

#include "tools/mediasim/pipeline_road.h"
#include "tools/mediasim/service.h"

namespace mediasim {

class RoadIdle {
public:
	explicit RoadIdle(PipelineRoad &road) : road_(road) {}

	// Pauses the road until a client creates such a channel, and follows the channels from
	// then on. Before the service starts; the road must outlive it.
	void install(Service &service);

private:
	void follow(const Service &service);

	PipelineRoad &road_;
};

} // namespace mediasim
