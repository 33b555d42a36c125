/*
 * The constructor fills a callback table whose priv points back at the stub, and the static
 * callbacks use it to find their object. What they record is kept under one mutex, and the test's
 * thread reads copies of it. One condition variable serves both directions: it tells a waiting
 * test of progress, and it lets a held processAsync go on.
 */
#include "tests/vov/ivs/stub_algorithm.h"

#include <cstring>

#include "src/vov/ivs/ivs_frame.h"

namespace zercam::test {

StubAlgorithm::StubAlgorithm(Options options) : init_result_(options.init_result)
{
	// Without the option, param and paramSize keep the zeros of iface_{}; an option switched off
	// below likewise leaves a null callback.
	if (options.param) {
		iface_.param = block;
		iface_.paramSize = sizeof(block);
	}
	iface_.init = init;
	iface_.exit = exit;
	iface_.preProcessSync = preprocess;
	iface_.processAsync = options.process ? process : nullptr;
	iface_.getResult = get_result;
	iface_.releaseResult = release_result;
	iface_.getParam = get_param;
	iface_.setParam = set_param;
	iface_.flushFrame = options.flush ? flush : nullptr;
	iface_.priv = this;
}

StubAlgorithm &StubAlgorithm::of(VOVIVSInterface *iface)
{
	return *static_cast<StubAlgorithm *>(iface->priv);
}

void StubAlgorithm::fail_next_preprocess()
{
	std::lock_guard lock(mutex_);
	fail_preprocess_ = true;
}

void StubAlgorithm::set_process_result(int result)
{
	std::lock_guard lock(mutex_);
	process_result_ = result;
}

// Acts on calls that enter processAsync from now on; one past its wait keeps the mutex until it
// returns.
void StubAlgorithm::hold()
{
	std::lock_guard lock(mutex_);
	held_ = true;
}

void StubAlgorithm::release()
{
	std::lock_guard lock(mutex_);
	held_ = false;
	changed_.notify_all();
}

void StubAlgorithm::on_preprocess(std::function<void(int64_t)> hook)
{
	std::lock_guard lock(mutex_);
	on_preprocess_ = std::move(hook);
}

std::vector<std::string> StubAlgorithm::events()
{
	std::lock_guard lock(mutex_);
	return events_;
}

std::vector<int64_t> StubAlgorithm::processed()
{
	std::lock_guard lock(mutex_);
	return processed_;
}

int StubAlgorithm::flushes()
{
	std::lock_guard lock(mutex_);
	return flushes_;
}

int StubAlgorithm::exits()
{
	std::lock_guard lock(mutex_);
	return exits_;
}

std::vector<std::thread::id> StubAlgorithm::group_threads()
{
	std::lock_guard lock(mutex_);
	return group_threads_;
}

void StubAlgorithm::wait_processed(size_t count)
{
	std::unique_lock lock(mutex_);
	changed_.wait(lock, [&] { return processed_.size() >= count; });
}

// Needs a hold made before the frame gets to processAsync, and has no time limit.
void StubAlgorithm::wait_held()
{
	std::unique_lock lock(mutex_);
	changed_.wait(lock, [&] { return inside_held_; });
}

int StubAlgorithm::init(VOVIVSInterface *iface)
{
	return of(iface).init_result_;
}

void StubAlgorithm::exit(VOVIVSInterface *iface)
{
	StubAlgorithm &self = of(iface);
	std::lock_guard lock(self.mutex_);
	self.exits_++;
}

int StubAlgorithm::preprocess(VOVIVSInterface *iface, FrameInfo *frame)
{
	StubAlgorithm &self = of(iface);
	std::function<void(int64_t)> hook;
	{
		std::lock_guard lock(self.mutex_);
		self.events_.push_back("pre:" + std::to_string(frame->timeStamp));
		self.group_threads_.push_back(std::this_thread::get_id());
		// Cleared as it is used, so the following frame succeeds. The failed frame is already in
		// the events, but its hook does not run.
		if (self.fail_preprocess_) {
			self.fail_preprocess_ = false;
			return -1;
		}
		// Copied so that it runs without the mutex: a hook may then call the stub's own methods,
		// which lock it again.
		hook = self.on_preprocess_;
	}
	if (hook)
		hook(frame->timeStamp);
	return 0;
}

int StubAlgorithm::process(VOVIVSInterface *iface, FrameInfo *frame)
{
	StubAlgorithm &self = of(iface);
	std::unique_lock lock(self.mutex_);
	self.events_.push_back("proc:" + std::to_string(frame->timeStamp));
	// Taken under the same lock as the wait below, so wait_held wakes only for a call that really
	// stops here.
	self.inside_held_ = self.held_;
	self.changed_.notify_all();
	self.changed_.wait(lock, [&] { return !self.held_; });
	self.inside_held_ = false;
	// Added after the hold, so a held frame shows as "proc:" in the events but not yet in
	// processed().
	self.processed_.push_back(frame->timeStamp);
	self.changed_.notify_all();
	// The frame goes back whatever result is returned. The mutex is still held, so a test woken by
	// wait_processed finds it already released.
	ivs_release_frame(reinterpret_cast<uintptr_t>(frame->virAddr));
	return self.process_result_;
}

// Points into the stub instead of copying, so release_result has nothing to free.
int StubAlgorithm::get_result(VOVIVSInterface *iface, void **result)
{
	*result = &of(iface).applied_;
	return 0;
}

int StubAlgorithm::release_result(VOVIVSInterface *, void *)
{
	return 0;
}

int StubAlgorithm::get_param(VOVIVSInterface *iface, void *param)
{
	StubAlgorithm &self = of(iface);
	std::lock_guard lock(self.mutex_);
	std::memcpy(param, self.applied_, sizeof(self.applied_));
	return 0;
}

int StubAlgorithm::set_param(VOVIVSInterface *iface, void *param)
{
	StubAlgorithm &self = of(iface);
	std::lock_guard lock(self.mutex_);
	int32_t first = 0;
	std::memcpy(&first, param, sizeof first);
	// Recorded before the refusal: a block starting with -5 leaves "set:-5" in the events, returns
	// -1 and does not touch applied_.
	self.events_.push_back("set:" + std::to_string(first));
	self.group_threads_.push_back(std::this_thread::get_id());
	if (first < 0)
		return -1;
	std::memcpy(self.applied_, param, sizeof(self.applied_));
	return 0;
}

int StubAlgorithm::flush(VOVIVSInterface *iface)
{
	StubAlgorithm &self = of(iface);
	std::lock_guard lock(self.mutex_);
	self.flushes_++;
	return 0;
}

} // namespace zercam::test
