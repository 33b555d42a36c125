// The main and sub streams and the snapshot (channel types 1, 2 and 3) taken from the encoder's
// channels 0, 1 and 2: each fetch is answered with the next encoded picture (or, when none comes
// within the client's wait, with an empty record), named by the
// physical address of its bytes in reserved memory, its sections past the record's fifth merged
// into the fifth (they are contiguous). The picture stays the encoder's until the client releases
// the record.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>

#include "tools/mediasim/protocol.h"
#include "tools/mediasim/request_worker.h"
#include "tools/mediasim/service.h"
#include "vov_encoder.h"

namespace mediasim {

class RoadStreams {
public:
	RoadStreams();

	void fetch(Service &service, const Request &request);
	void release(Service &service, const Request &request);
	// Ends the fetches still waiting (unanswered) and gives back every picture still held.
	void stop();

	size_t outstanding(unsigned chn_type) const;
	size_t bogus_releases() const;
	// Pictures of CHN_TYPE handed out so far.
	size_t handed(unsigned chn_type) const;

private:
	void serve(plat::StoppableThread &self, Service &service, const Request &request,
	           int encoder);

	mutable std::mutex mutex_;
	// The pictures handed out and not yet released, by channel type and sequence number.
	std::array<std::map<uint32_t, EncStream>, kChannelTypes> held_;
	size_t bogus_releases_ = 0;
	std::array<size_t, kChannelTypes> handed_{};
	std::array<std::unique_ptr<RequestWorker>, kChannelTypes> workers_;
};

// The encoder channel of stream type CHN_TYPE, or -1.
int road_encoder(unsigned chn_type);

} // namespace mediasim
