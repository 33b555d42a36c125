/*
 * Runs a channel's two threads as a pair and passes frames to the release thread through one
 * mutex-guarded slot and a semaphore. A hand-over overwrites the slot, so two posts before a
 * wake-up deliver the later submission twice. The slot is cleared before either thread starts, and
 * stopping drains the semaphore.
 */
#include "src/vov/video/encoder/encoder_channel_workers.h"

namespace vov::encoder {

ChannelWorkers::StartResult ChannelWorkers::start(const std::string &release_name, Body release,
                                                  const std::string &update_name, Body update)
{
	{
		std::lock_guard lock(mutex_);
		frame_ = nullptr;
		generation_ = 0;
	}
	if (release_.start(release_name, std::move(release)) != 0)
		return StartResult::no_release_thread;
	if (update_.start(update_name, std::move(update)) != 0) {
		// The release thread already runs and must end too; no stream thread waits, so the hook is
		// empty.
		stop([] {});
		return StartResult::no_update_thread;
	}
	return StartResult::started;
}

void ChannelWorkers::stop(const std::function<void()> &end_update_wait)
{
	end_update_wait();
	update_.stop();
	if (release_.started()) {
		// Request before post: next_release() tests it right after waking.
		release_.request_stop();
		wake_.release();
		release_.stop();
	}
	// A post that raced the stop would wake the next creation's thread for nothing.
	while (wake_.try_acquire()) {
	}
}

bool ChannelWorkers::running() const
{
	return release_.started() && update_.started();
}

bool ChannelWorkers::stopped() const
{
	return !release_.started() && !update_.started();
}

void ChannelWorkers::hand_release(AL_CodecFrame *f, uint32_t generation, bool post)
{
	{
		std::lock_guard lock(mutex_);
		frame_ = f;
		generation_ = generation;
	}
	if (post)
		wake_.release();
}

std::optional<ChannelWorkers::Submission> ChannelWorkers::next_release(plat::StoppableThread &self)
{
	wake_.acquire();
	if (self.stop_requested())
		return std::nullopt;
	std::lock_guard lock(mutex_);
	return Submission{frame_, generation_};
}

} // namespace vov::encoder
