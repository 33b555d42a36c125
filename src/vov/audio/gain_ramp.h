// The owner of the soft-mute ramp thread: one ramp at a time; a new ramp, a channel disable or
// the end of the program stops the running one (flag and wake-up) and joins it.
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

namespace vov::audio {

class GainRamp {
public:
	// What a ramp's body uses to pause between steps: false once the ramp must stop.
	class Steps {
	public:
		explicit Steps(GainRamp &owner) : owner_(owner) {}
		bool sleep(std::chrono::milliseconds duration);

	private:
		GainRamp &owner_;
	};

	~GainRamp() { stop(); }

	// Stops any running ramp and runs BODY in a new thread named NAME; false when no thread
	// could be started.
	bool start(const char *name, std::function<void(Steps &)> body);
	void stop();

private:
	// Called with the control lock held.
	void stop_locked();

	// Serialises start and stop.
	std::mutex control_;
	std::mutex mutex_;
	std::condition_variable wake_;
	bool stopping_ = false;
	std::thread thread_;
};

} // namespace vov::audio
