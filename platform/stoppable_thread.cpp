#include "platform/stoppable_thread.h"

#include <pthread.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <system_error>

namespace plat {

namespace {

// The object whose body the calling thread runs: a call from the body is known without reading
// thread_, which an outside start may be replacing at that moment.
thread_local const StoppableThread *running_body = nullptr;

} // namespace

StoppableThread::~StoppableThread()
{
	if (!called_from_body()) {
		stop();
		return;
	}
	ask_to_end();
	thread_.detach();
	running_body = nullptr;
}

bool StoppableThread::called_from_body() const
{
	return running_body == this;
}

int StoppableThread::start_body(std::string_view name, Body body)
{
	if (called_from_body())
		return EDEADLK;
	Name kernel_name{};
	name.copy(kernel_name.data(), std::min(name.size(), kernel_name.size() - 1));
	std::unique_lock control(control_);
	end_running(control);
	// The body reads its stop token through thread_: it starts only once thread_ holds the new
	// thread, not the one just stopped.
	std::unique_lock assigned(sleep_mutex_);
	try {
		thread_ = std::jthread([this, kernel_name, body = std::move(body)] {
			{
				std::lock_guard wait_for_assignment(sleep_mutex_);
			}
			run_body(kernel_name, body);
		});
	} catch (const std::system_error &error) {
		return error.code().value() ? error.code().value() : EAGAIN;
	} catch (const std::bad_alloc &) {
		return ENOMEM;
	}
	{
		std::lock_guard source(source_mutex_);
		source_ = thread_.get_stop_source();
	}
	// The body may destroy the object at once: both locks are let go before it can run, and
	// nothing of the object is touched after.
	control.unlock();
	assigned.unlock();
	return 0;
}

void StoppableThread::run_body(const Name &name, const Body &body)
{
	pthread_setname_np(pthread_self(), name.data());
	running_body = this;
	// A shortage is the body's to answer; one it lets escape ends its thread, not the process.
	try {
		body(*this);
	} catch (const std::bad_alloc &) {
		std::fprintf(stderr, "%s: out of memory, thread ended\n", name.data());
	}
	// The body may have destroyed the object: only the thread's own state is left.
	running_body = nullptr;
}

void StoppableThread::ask_to_end()
{
	ask(thread_.get_stop_source());
}

void StoppableThread::ask(std::stop_source running)
{
	// The request runs the sleeper's wake-up (sleep_until) and the stop callbacks of the body's
	// own waits.
	running.request_stop();
}

void StoppableThread::end_running(std::unique_lock<std::mutex> &control)
{
	while (thread_.joinable()) {
		std::stop_source running = thread_.get_stop_source();
		if (running.stop_requested()) {
			thread_.join();
			continue;
		}
		// A request runs the stop callbacks of the body's waits, which take the locks of
		// whatever it waits on: never under control_, which a caller holding one of those
		// locks may be waiting for. Meanwhile another caller may end or replace the thread:
		// look again.
		control.unlock();
		ask(std::move(running));
		control.lock();
	}
}

void StoppableThread::request_stop()
{
	if (called_from_body()) {
		ask_to_end();
		return;
	}
	std::stop_source running(std::nostopstate);
	{
		std::lock_guard source(source_mutex_);
		running = source_;
	}
	ask(std::move(running));
}

bool StoppableThread::stop()
{
	if (called_from_body()) {
		ask_to_end();
		return false;
	}
	std::unique_lock control(control_);
	end_running(control);
	return true;
}

bool StoppableThread::started() const
{
	if (called_from_body())
		return true;
	std::lock_guard control(control_);
	return thread_.joinable();
}

bool StoppableThread::sleep_for(std::chrono::nanoseconds duration)
{
	return sleep_until(std::chrono::steady_clock::now() + duration);
}

bool StoppableThread::sleep_until(std::chrono::steady_clock::time_point deadline)
{
	auto token = thread_.get_stop_token();
	// Registered before the lock is taken: on a stop already asked it runs here, at once.
	// Taking the lock orders a request after the sleeper's check, so the wake-up is not lost.
	const std::stop_callback wake(token, [this] {
		std::lock_guard lock(sleep_mutex_);
		sleep_wake_.notify_all();
	});
	std::unique_lock lock(sleep_mutex_);
	sleep_wake_.wait_until(lock, deadline, [&token] { return token.stop_requested(); });
	return !token.stop_requested();
}

} // namespace plat
