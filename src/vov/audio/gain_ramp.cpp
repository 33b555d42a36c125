#include "src/vov/audio/gain_ramp.h"

#include <sys/prctl.h>

#include <string>
#include <system_error>

namespace vov::audio {

bool GainRamp::Steps::sleep(std::chrono::milliseconds duration)
{
	std::unique_lock lock(owner_.mutex_);
	return !owner_.wake_.wait_for(lock, duration, [this] { return owner_.stopping_; });
}

bool GainRamp::start(const char *name, std::function<void(Steps &)> body)
{
	std::lock_guard control(control_);
	stop_locked();
	try {
		thread_ = std::thread(
		        [this, thread_name = std::string(name), body = std::move(body)] {
			        prctl(PR_SET_NAME, thread_name.c_str());
			        Steps steps(*this);
			        body(steps);
		        });
	} catch (const std::system_error &) {
		return false;
	}
	return true;
}

void GainRamp::stop()
{
	std::lock_guard control(control_);
	stop_locked();
}

void GainRamp::stop_locked()
{
	if (!thread_.joinable())
		return;
	{
		std::lock_guard lock(mutex_);
		stopping_ = true;
	}
	wake_.notify_all();
	thread_.join();
	std::lock_guard lock(mutex_);
	stopping_ = false;
}

} // namespace vov::audio
