// The plain bounded queue the library's queues are measured against: one std::mutex and two
// condition variables, waiting without limit at both ends.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <mutex>

namespace zercam::bench {

class CondVarQueue {
public:
	explicit CondVarQueue(size_t capacity) : capacity_(capacity) {}

	bool push(void *elem)
	{
		std::unique_lock lock(mutex_);
		not_full_.wait(lock, [this] { return elems_.size() < capacity_; });
		elems_.push_back(elem);
		not_empty_.notify_one();
		return true;
	}

	void *pop()
	{
		std::unique_lock lock(mutex_);
		not_empty_.wait(lock, [this] { return !elems_.empty(); });
		void *elem = elems_.front();
		elems_.pop_front();
		not_full_.notify_one();
		return elem;
	}

private:
	const size_t capacity_;
	std::mutex mutex_;
	std::condition_variable not_empty_;
	std::condition_variable not_full_;
	std::deque<void *> elems_;
};

} // namespace zercam::bench
