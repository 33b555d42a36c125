// The media service on the camera's video road: the streams and frames come from the pipeline in
// this process, every other code keeps the answers of the media handlers installed before.
#pragma once

#include <cstddef>
#include <cstdio>

#include "tools/mediasim/road_controls.h"
#include "tools/mediasim/road_frames.h"
#include "tools/mediasim/road_streams.h"
#include "tools/mediasim/service.h"

namespace mediasim {

class RoadHandlers {
public:
	// Installs the road's handlers over those of their codes. The video channel types get the
	// reserved-memory wall, the pipeline's memory; the others a shared-memory segment each, so
	// nothing the service writes lands in memory the pipeline allocated. The handlers must stay
	// alive while the service runs; they stop with it.
	void install(Service &service);

	// Streams or frames of CHN_TYPE handed out and not yet released.
	size_t outstanding(unsigned chn_type) const;
	size_t bogus_releases() const;
	RoadControls &controls() { return controls_; }
	// One line per stream type and one for the frames: what was handed out, and the
	// pictures each encoder channel still holds for a reader.
	void print_counters(FILE *out) const;

private:
	RoadStreams streams_;
	RoadFrames frames_;
	RoadControls controls_;
};

} // namespace mediasim
