#include "tools/mediasim/road_idle.h"

#include "tools/mediasim/road_frames.h"

namespace mediasim {

namespace {

// The main and sub streams, the snapshot and the frames: the types the road's pictures reach.
constexpr unsigned kFirstRoadType = 1;
constexpr unsigned kLastRoadType = kFrameType;

} // namespace

void RoadIdle::install(Service &service)
{
	follow(service);
	service.on_channels_changed([this, &service] { follow(service); });
}

void RoadIdle::follow(const Service &service)
{
	bool read = false;
	for (unsigned type = kFirstRoadType; type <= kLastRoadType; type++)
		read = read || service.channel_created(type);
	road_.set_capturing(read);
}

} // namespace mediasim
