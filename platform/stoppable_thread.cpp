#include "platform/stoppable_thread.h"

#include <pthread.h>

#include <algorithm>
#include <cerrno>
#include <system_error>

namespace plat {

namespace {

constexpr size_t kKernelThreadNameMax = 15;

} // namespace

int StoppableThread::start(std::string name, Body body)
{
	stop();
	name.resize(std::min(name.size(), kKernelThreadNameMax));
	// The body reads its stop token through thread_: it starts only once thread_ holds the new
	// thread, not the one just stopped.
	std::unique_lock assigned(sleep_mutex_);
	try {
		thread_ = std::jthread([this, name = std::move(name), body = std::move(body)] {
			{
				std::lock_guard wait_for_assignment(sleep_mutex_);
			}
			pthread_setname_np(pthread_self(), name.c_str());
			body(*this);
		});
	} catch (const std::system_error &error) {
		return error.code().value() ? error.code().value() : EAGAIN;
	}
	return 0;
}

void StoppableThread::request_stop()
{
	thread_.request_stop();
	// Taking the lock orders the request before a sleeper's check, so the wake-up is not lost.
	std::lock_guard lock(sleep_mutex_);
	sleep_wake_.notify_all();
}

void StoppableThread::stop()
{
	if (!thread_.joinable())
		return;
	request_stop();
	if (thread_.get_id() == std::this_thread::get_id())
		return;
	thread_.join();
}

bool StoppableThread::sleep_for(std::chrono::nanoseconds duration)
{
	return sleep_until(std::chrono::steady_clock::now() + duration);
}

bool StoppableThread::sleep_until(std::chrono::steady_clock::time_point deadline)
{
	std::unique_lock lock(sleep_mutex_);
	auto token = thread_.get_stop_token();
	sleep_wake_.wait_until(lock, token, deadline, [] { return false; });
	return !token.stop_requested();
}

} // namespace plat
