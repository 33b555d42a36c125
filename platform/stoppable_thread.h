// The one thread type of the libraries: a named std::jthread whose owner stops it with a stop
// request and a wake-up, then joins it. A body ends where it waits (sleep_for, or a wait on its own
// condition variable with stop_token()) or where it checks stop_requested(), so no thread is ever
// cancelled in the middle of a C++ frame.
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <stop_token>
#include <string>
#include <thread>

namespace plat {

class StoppableThread {
public:
	using Body = std::function<void(StoppableThread &)>;

	StoppableThread() = default;
	~StoppableThread() { stop(); }
	StoppableThread(const StoppableThread &) = delete;
	StoppableThread &operator=(const StoppableThread &) = delete;

	// Starts BODY in a new thread that names itself NAME (the kernel keeps 15 characters).
	// Returns 0, or the system's error number when no thread can be made. A thread still
	// running from an earlier start is stopped and joined first.
	int start(std::string name, Body body);
	// Asks the body to end, wakes it and joins it; nothing happens for a thread not running.
	// Called by the thread itself, it only asks: the owner joins later.
	void stop();
	void request_stop();

	bool started() const { return thread_.joinable(); }
	bool stop_requested() const { return thread_.get_stop_token().stop_requested(); }
	// For a body that waits on a condition_variable_any of its own: the wait returns on a stop.
	std::stop_token stop_token() const { return thread_.get_stop_token(); }

	// Waits DURATION, or less when a stop is asked: false once the body should return.
	bool sleep_for(std::chrono::nanoseconds duration);
	bool sleep_until(std::chrono::steady_clock::time_point deadline);

private:
	std::mutex sleep_mutex_;
	std::condition_variable_any sleep_wake_;
	std::jthread thread_;
};

} // namespace plat
