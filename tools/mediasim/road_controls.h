// The requests that act on the road: a stream's bit rate (kbit/s, the most it may reach equal to
// its target), a key frame, dropping the pictures a stream has ready, the snapshot channel's
// start and stop, and the ISP's day or night mode. A flush waits for every picture it drops, so it
// runs on a thread of its stream's own.
#pragma once

#include <array>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>

#include "tools/mediasim/protocol.h"
#include "tools/mediasim/request_worker.h"
#include "tools/mediasim/service.h"

namespace mediasim {

class RoadControls {
public:
	RoadControls();

	// Installs the handlers of the codes above, and the answers of their gets.
	void install(Service &service);
	// Ends the flushes still running or waiting.
	void stop();
	// Waits until COUNT flushes ended; false when TIMEOUT passed first.
	bool wait_flushes(size_t count, std::chrono::milliseconds timeout);

private:
	void set_bit_rate(const Request &request);
	void get_bit_rate(Service &service, const Request &request);
	void flush(const Request &request);
	void set_running_mode(const Request &request);
	void get_running_mode(Service &service, const Request &request);

	std::mutex mutex_;
	std::condition_variable flushed_;
	size_t flushes_ = 0;
	std::array<std::unique_ptr<RequestWorker>, kChannelTypes> flushers_;
};

} // namespace mediasim
