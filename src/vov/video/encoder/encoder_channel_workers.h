// A channel's two threads: the stream thread, which takes each stream the library finishes into
// the ring, and the early-release thread, which wakes once for each submission handed to it and
// gives the frame back to its producer before the encoder has finished reading it.
#pragma once

#include <functional>
#include <mutex>
#include <optional>
#include <semaphore>
#include <string>

#include "al_codec.h"
#include "platform/stoppable_thread.h"

namespace vov::encoder {

class ChannelWorkers {
public:
	using Body = std::function<void(plat::StoppableThread &)>;
	enum class StartResult { started, no_release_thread, no_update_thread };

	// The release thread first, then the stream thread; whichever started is stopped again
	// when the other cannot be.
	StartResult start(const std::string &release_name, Body release,
	                  const std::string &update_name, Body update);
	// Ends both, from outside them. The stream thread waits in the library, so END_UPDATE_WAIT
	// (the end of the library's queues, which later drains rely on too) is called whether it
	// runs or not; the release thread's wake-up is a stop request and one more post.
	void stop(const std::function<void()> &end_update_wait);
	bool running() const;
	bool stopped() const;

	// A submission for the release thread: frame F as it was at GENERATION; POST wakes it.
	void hand_release(AL_CodecFrame *f, uint32_t generation, bool post);
	struct Submission {
		AL_CodecFrame *frame;
		uint32_t generation;
	};
	// The release thread's wait for its next wake-up: the last submission handed to it, or
	// nothing at a stop.
	std::optional<Submission> next_release(plat::StoppableThread &self);
	// The wake-up a source-frame record carries for the library.
	std::counting_semaphore<> *release_wake() { return &wake_; }

private:
	plat::StoppableThread update_;
	plat::StoppableThread release_;
	std::counting_semaphore<> wake_{0};
	std::mutex mutex_;
	AL_CodecFrame *frame_ = nullptr;
	uint32_t generation_ = 0;
};

} // namespace vov::encoder
