// A thread that answers one channel's fetches in the order they came, so a producer that waits
// (for an encoded picture, a frame) never holds up the service's loop.
#pragma once

#include <deque>
#include <functional>
#include <mutex>

#include "platform/stoppable_thread.h"

namespace mediasim {

class RequestWorker {
public:
	// A job ends early once THREAD is asked to stop.
	using Job = std::function<void(plat::StoppableThread &thread)>;

	explicit RequestWorker(const char *name) : name_(name) {}
	~RequestWorker() { stop(); }
	RequestWorker(const RequestWorker &) = delete;
	RequestWorker &operator=(const RequestWorker &) = delete;

	// Runs JOB after the jobs posted before it; false once stopped.
	bool post(Job job);
	// Ends the job running and drops those waiting; later posts are refused.
	void stop();

private:
	void run(plat::StoppableThread &self);

	const char *name_;
	std::mutex mutex_;
	std::condition_variable_any posted_;
	std::deque<Job> jobs_;
	bool stopped_ = false;
	plat::StoppableThread thread_;
};

} // namespace mediasim
