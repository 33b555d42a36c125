/*
 * Runs a gain ramp on one stoppable thread and paces its steps by real time or by a replaceable
 * clock shared by all ramps.
 */
#include "src/vov/audio/gain_ramp.h"

#include <atomic>
#include <string>

namespace vov::audio {

namespace {

std::atomic<GainRamp::StepClock *> g_step_clock{nullptr};

} // namespace

bool GainRamp::Steps::sleep(std::chrono::milliseconds step)
{
	if (StepClock *clock = g_step_clock.load())
		return clock->wait(thread_, step);
	return thread_.sleep_for(step);
}

int GainRamp::start(const char *name, Body body)
{
	std::lock_guard control(control_);
	return thread_.start(name, [body = std::move(body)](plat::StoppableThread &self) {
		Steps steps(self);
		body(steps);
	});
}

void GainRamp::stop()
{
	std::lock_guard control(control_);
	thread_.stop();
}

void GainRamp::use_step_clock(StepClock *clock)
{
	// The clock is not owned: it must outlive any ramp still waiting on it.
	g_step_clock = clock;
}

} // namespace vov::audio
