// The frames of channel type 4 taken from the frame source's extension channel without a copy:
// each fetch is answered with the next frame, named by its pool frame's physical address, which
// stays the reader's until the client releases the record. The channel queues frames from the
// client's start to its stop.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <map>
#include <mutex>

#include "tools/mediasim/request_worker.h"
#include "tools/mediasim/service.h"
#include "vov_frame_info.h"

namespace mediasim {

inline constexpr unsigned kFrameType = 4;

class RoadFrames {
public:
	RoadFrames() = default;

	void start(Service &service, const Request &request);
	void stop_frames(Service &service, const Request &request);
	void fetch(Service &service, const Request &request);
	void release(Service &service, const Request &request);
	// Ends the fetches still waiting (unanswered) and gives back every frame still held.
	void stop();

	size_t outstanding() const;
	size_t bogus_releases() const;
	// Frames handed out so far.
	size_t handed() const;

private:
	void serve(plat::StoppableThread &self, Service &service, const Request &request);
	// Waits until the channel receives; false once SELF is asked to stop.
	bool wait_receiving(plat::StoppableThread &self);

	mutable std::mutex mutex_;
	// The frames handed out and not yet released, by physical address.
	std::map<uint32_t, FrameInfo *> held_;
	size_t bogus_releases_ = 0;
	size_t handed_ = 0;
	// Between a start and a stop.
	bool receiving_ = false;
	std::condition_variable_any receiving_changed_;
	// A stop came while the client held frames.
	bool stopping_ = false;
	RequestWorker worker_{"mediasim-frame"};
};

} // namespace mediasim
