// Test helpers for modules: a gate that holds a worker inside its process callback, and a wait on
// state that other threads change.
#pragma once

#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "vov_vbm.h"

namespace zercam::test {

// Records the frames a process callback sees and can hold the worker inside it until opened.
class FrameGate {
public:
	// The callback to install: records the frame, then waits while the gate is closed.
	static int process(void *pri, VBMFrame *frame)
	{
		auto *self = *static_cast<FrameGate **>(pri);
		std::unique_lock lock(self->mutex_);
		self->seen_.push_back(frame);
		self->changed_.notify_all();
		self->changed_.wait(lock, [self] { return self->open_; });
		return self->result_;
	}

	void close()
	{
		std::lock_guard lock(mutex_);
		open_ = false;
	}
	void open()
	{
		std::lock_guard lock(mutex_);
		open_ = true;
		changed_.notify_all();
	}
	void set_result(int result)
	{
		std::lock_guard lock(mutex_);
		result_ = result;
	}
	// Waits until the callback has seen COUNT frames.
	void wait_seen(size_t count)
	{
		std::unique_lock lock(mutex_);
		changed_.wait(lock, [this, count] { return seen_.size() >= count; });
	}
	std::vector<VBMFrame *> seen()
	{
		std::lock_guard lock(mutex_);
		return seen_;
	}

private:
	std::mutex mutex_;
	std::condition_variable changed_;
	std::vector<VBMFrame *> seen_;
	bool open_ = true;
	int result_ = 0;
};

// Waits until DONE holds; for state another thread changes without an event to wait on.
inline void wait_until(const std::function<bool()> &done)
{
	while (!done())
		std::this_thread::yield();
}

} // namespace zercam::test
