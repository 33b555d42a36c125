/*
 * Connects the service to the three parts that work on the pipeline: controls, streams and frames.
 * install() chooses the memory behind each channel type, ties the parts' end to the service's stop
 * and routes each code to its part. The counters are then sums over those parts.
 */
#include "tools/mediasim/road_handlers.h"

#include "vov_encoder.h"
#include "vov_sync.h"

namespace mediasim {

void RoadHandlers::install(Service &service)
{
	// Types 1 to 4 get reserved memory; 0, 5 and 6 get shared memory.
	for (unsigned type = 0; type < kChannelTypes; type++)
		service.set_wall(type,
		                 type >= 1 && type <= kFrameType ? SYNC_WALL_RMEM : SYNC_WALL_SHM);
	// Stopping the parts ends their workers and gives back the streams and frames a client never
	// released.
	service.on_stop([this] {
		controls_.stop();
		streams_.stop();
		frames_.stop();
	});
	controls_.install(service);
	service.set_handler(VOV_SYNC_MSG_ENC_GETSTREAM,
	                    [this](Service &s, const Request &r) { streams_.fetch(s, r); });
	service.set_handler(VOV_SYNC_MSG_ENC_RELEASESTREAM,
	                    [this](Service &s, const Request &r) { streams_.release(s, r); });
	service.set_handler(VOV_SYNC_MSG_FS_GETFRAME,
	                    [this](Service &s, const Request &r) { frames_.fetch(s, r); });
	service.set_handler(VOV_SYNC_MSG_FS_RELEASEFRAME,
	                    [this](Service &s, const Request &r) { frames_.release(s, r); });
	service.set_handler(VOV_SYNC_MSG_FS_STARTFRAME,
	                    [this](Service &s, const Request &r) { frames_.start(s, r); });
	service.set_handler(VOV_SYNC_MSG_FS_STOPFRAME,
	                    [this](Service &s, const Request &r) { frames_.stop_frames(s, r); });
}

size_t RoadHandlers::outstanding(unsigned chn_type) const
{
	// Type 4 has no encoder, so its stream count stays 0 and the sum is the frames alone.
	return streams_.outstanding(chn_type) +
	       (chn_type == kFrameType ? frames_.outstanding() : 0);
}

void RoadHandlers::print_counters(FILE *out) const
{
	for (unsigned type = 1; type <= 3; type++) {
		// Zeroed for each type, so a query that fills nothing prints 0 waiting instead of the
		// previous channel's number.
		EncChnStat stat{};
		const int encoder = road_encoder(type);
		VOV_Encoder_Query(encoder, &stat);
		std::fprintf(out,
		             "mediasim: stream type %u (encoder channel %d): %zu pictures handed "
		             "out, %u waiting\n",
		             type, encoder, streams_.handed(type), stat.readyStreams);
	}
	std::fprintf(out, "mediasim: frame type %u: %zu frames handed out\n", kFrameType,
	             frames_.handed());
}

size_t RoadHandlers::bogus_releases() const
{
	return streams_.bogus_releases() + frames_.bogus_releases();
}

} // namespace mediasim
