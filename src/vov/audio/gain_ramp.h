// The owner of the soft-mute ramp thread (defined in gain_ramp.cpp): one ramp at a time; a new
// ramp, a channel disable or the end of the program stops the running one and joins it.
#pragma once

#include <chrono>
#include <functional>
#include <mutex>

#include "platform/stoppable_thread.h"

namespace vov::audio {

class GainRamp {
public:
	// What a ramp waits on between its steps. Real time unless a test puts its own clock in,
	// so that it can take the ramp step by step whatever the machine's load.
	class StepClock {
	public:
		virtual ~StepClock() = default;
		// Waits one step of STEP on THREAD; false once the ramp must stop.
		virtual bool wait(plat::StoppableThread &thread,
		                  std::chrono::milliseconds step) = 0;
	};

	// What a ramp's body uses to pause between steps: false once the ramp must stop.
	class Steps {
	public:
		explicit Steps(plat::StoppableThread &thread) : thread_(thread) {}
		bool sleep(std::chrono::milliseconds step);

	private:
		plat::StoppableThread &thread_;
	};

	using Body = std::function<void(Steps &)>;

	// Stops any running ramp and runs BODY in a new thread named NAME; 0, or the system's error
	// number when no thread could be started.
	int start(const char *name, Body body);
	// Stops the running ramp, if any, and joins it.
	void stop();

	// Ramps pace their steps on CLOCK from now on (nullptr: real time again).
	static void use_step_clock(StepClock *clock);

private:
	// Serialises start and stop.
	std::mutex control_;
	plat::StoppableThread thread_;
};

} // namespace vov::audio
