/*
 * Queues jobs under one mutex and runs them singly on a thread that the first post starts.
 */
#include "tools/mediasim/request_worker.h"

namespace mediasim {

bool RequestWorker::post(Job job)
{
	std::lock_guard lock(mutex_);
	if (stopped_)
		return false;
	jobs_.push_back(std::move(job));
	posted_.notify_one();
	if (!thread_.started())
		return thread_.start(name_, [this](plat::StoppableThread &self) { run(self); }) ==
		       0;
	return true;
}

void RequestWorker::stop()
{
	{
		std::lock_guard lock(mutex_);
		stopped_ = true;
	}
	// Called without mutex_, which run() must take again before it can see the stop request.
	thread_.stop();
	std::lock_guard lock(mutex_);
	jobs_.clear();
}

void RequestWorker::run(plat::StoppableThread &self)
{
	std::unique_lock lock(mutex_);
	while (!self.stop_requested()) {
		if (jobs_.empty()) {
			posted_.wait(lock, self.stop_token(), [this] { return !jobs_.empty(); });
			continue;
		}
		Job job = std::move(jobs_.front());
		jobs_.pop_front();
		// Unlocked while the job runs, so post() need not wait for it.
		lock.unlock();
		job(self);
		lock.lock();
	}
}

} // namespace mediasim
