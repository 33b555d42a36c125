// The one thread type of the libraries: a named std::jthread whose owner stops it with a stop
// request and a wake-up, then joins it. A body ends where it waits (sleep_for, or a wait on its own
// condition variable with stop_token()) or where it checks stop_requested(), so no thread is ever
// cancelled in the middle of a C++ frame.
//
// The contract, from outside and from the body:
// - start, stop, request_stop and started may be called from any number of outside threads at
//   once; they take turns on a lock the body never takes. request_stop never waits for a join. A
//   caller that joins (stop, start, the destructor) must not hold a lock the body may take either.
// - The body may ask for its own end (stop, request_stop) but never waits for itself: stop then
//   returns false, and the caller frees nothing the body uses. What the body uses is freed as it
//   ends, or by the owner's next stop or start from outside, which joins.
// - A start from the body returns EDEADLK and changes nothing.
// - Destroyed from its own body, the object lets the thread run on without it (detached): the body
//   must not touch it after.
// - Making one allocates nothing, so an owner can hold one from the start; start() reports a
//   shortage as ENOMEM, and a shortage the body lets escape ends that thread with one line on
//   standard error.
#pragma once

#include <array>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <new>
#include <stop_token>
#include <string_view>
#include <thread>
#include <utility>

namespace plat {

class StoppableThread {
public:
	using Body = std::function<void(StoppableThread &)>;

	StoppableThread() = default;
	~StoppableThread();
	StoppableThread(const StoppableThread &) = delete;
	StoppableThread &operator=(const StoppableThread &) = delete;

	// Starts BODY in a new thread that names itself NAME (the kernel keeps 15 characters).
	// Returns 0, or the system's error number when no thread can be made (ENOMEM when memory
	// runs short), or EDEADLK from the body itself. A thread still running from an earlier
	// start is stopped and joined first.
	template <typename F>
	int start(std::string_view name, F &&body)
	{
		// The body is wrapped here, not at the caller, so a shortage while copying what it
		// captures is an error number like any other.
		try {
			return start_body(name, Body(std::forward<F>(body)));
		} catch (const std::bad_alloc &) {
			return ENOMEM;
		}
	}
	// Asks the body to end, wakes it and joins it: true once no body of this object runs,
	// joined now or none running. From the body itself it only asks and returns false.
	bool stop();
	// Asks the body to end and wakes it, without waiting.
	void request_stop();

	bool started() const;
	// For the body: whether its end was asked.
	bool stop_requested() const { return thread_.get_stop_token().stop_requested(); }
	// For a body that waits on its own: a std::stop_callback on it, or a condition_variable_any
	// wait with it, returns on a stop.
	std::stop_token stop_token() const { return thread_.get_stop_token(); }

	// For the body: waits DURATION, or less when a stop is asked: false once the body should
	// return.
	bool sleep_for(std::chrono::nanoseconds duration);
	bool sleep_until(std::chrono::steady_clock::time_point deadline);

private:
	// The kernel's thread name and its terminator.
	using Name = std::array<char, 16>;

	int start_body(std::string_view name, Body body);
	void run_body(const Name &name, const Body &body);
	bool called_from_body() const;
	void ask_to_end();
	void ask(std::stop_source running);
	// Under CONTROL: asks the running body to end and joins it; CONTROL is let go while asking.
	void end_running(std::unique_lock<std::mutex> &control);

	// Taken by outside callers only, so a body asking for its own end never waits on an owner
	// that is joining it.
	mutable std::mutex control_;
	// The stop source of the thread last started, under a lock never held while joining: a
	// request from another thread's body (a callback stopping another stream) never waits for
	// a join under way.
	std::mutex source_mutex_;
	std::stop_source source_{std::nostopstate};
	std::mutex sleep_mutex_;
	// Not a condition_variable_any, which allocates as it is made.
	std::condition_variable sleep_wake_;
	std::jthread thread_;
};

} // namespace plat
