// A timed, thread-safe list of what a simulated device saw, for tests to read back.
#pragma once

#include <chrono>
#include <mutex>
#include <string>
#include <vector>

namespace plat::sim {

struct Event {
	std::chrono::steady_clock::time_point when;
	std::string what;
};

class EventLog {
public:
	void add(std::string what)
	{
		std::lock_guard lock(mutex_);
		events_.push_back({std::chrono::steady_clock::now(), std::move(what)});
	}

	std::vector<Event> events() const
	{
		std::lock_guard lock(mutex_);
		return events_;
	}

	// Just the texts, in order.
	std::vector<std::string> texts() const
	{
		std::lock_guard lock(mutex_);
		std::vector<std::string> result;
		result.reserve(events_.size());
		for (const auto &event : events_)
			result.push_back(event.what);
		return result;
	}

	void clear()
	{
		std::lock_guard lock(mutex_);
		events_.clear();
	}

private:
	mutable std::mutex mutex_;
	std::vector<Event> events_;
};

} // namespace plat::sim
