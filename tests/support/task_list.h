// The process's threads as /proc/self/task lists them, for tests that a stop leaves no thread
// behind.
#pragma once

#include <chrono>
#include <filesystem>
#include <set>
#include <string>
#include <thread>

namespace zercam::test {

// The process's threads by id.
inline std::set<std::string> thread_ids()
{
	std::set<std::string> ids;
	for (const auto &task : std::filesystem::directory_iterator("/proc/self/task"))
		ids.insert(task.path().filename());
	return ids;
}

// The threads the process has beyond BEFORE. A thread just joined stays listed until it has
// finished exiting (under an emulator for a good while) and nothing announces that, so the new
// ones are given until a deadline far beyond any exit to go: a leaked thread never goes.
inline std::set<std::string> threads_beyond(const std::set<std::string> &before)
{
	const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
	for (;;) {
		std::set<std::string> extra;
		for (const std::string &id : thread_ids())
			if (!before.contains(id))
				extra.insert(id);
		if (extra.empty() || std::chrono::steady_clock::now() >= deadline)
			return extra;
		std::this_thread::yield();
	}
}

} // namespace zercam::test
