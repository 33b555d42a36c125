// The jobs a core was started for and has not begun. A start while its step runs is refused, so
// a core holds at most one job of each step; they are kept in place, so that a start (a register
// write) never fails for memory, as the hardware's never does.
#pragma once

#include <array>
#include <cstddef>

#include "platform/sim/zvpu/core_job.h"

namespace plat::sim {

class JobQueue {
public:
	static constexpr size_t kMaxJobs = 2;

	// False, with nothing queued, when the queue is full.
	bool push_back(const ZvpuJob &job)
	{
		if (count_ == kMaxJobs)
			return false;
		jobs_[(first_ + count_) % kMaxJobs] = job;
		count_++;
		return true;
	}
	bool empty() const { return count_ == 0; }
	const ZvpuJob &front() const { return jobs_[first_]; }
	void pop_front()
	{
		first_ = (first_ + 1) % kMaxJobs;
		count_--;
	}
	void clear() { count_ = 0; }

private:
	std::array<ZvpuJob, kMaxJobs> jobs_{};
	size_t first_ = 0;
	size_t count_ = 0;
};

} // namespace plat::sim
