/*
 * Reads thread state from the files under /proc/self/task. The two waits poll with a pause of one
 * millisecond until the thread is where the caller wants it or DONE is set; the other lookups read
 * once and return 0 or -1 when they find nothing.
 */
#include "tests/support/task_watch.h"

#include <chrono>
#include <cstdlib>
#include <dirent.h>
#include <fstream>
#include <thread>

namespace zercam::test {

namespace {

std::string task_path(pid_t tid, const char *file)
{
	return "/proc/self/task/" + std::to_string(tid) + "/" + file;
}

} // namespace

char task_state(const std::string &stat_path)
{
	std::ifstream stat(stat_path);
	std::string line;
	std::getline(stat, line);
	// The name in parentheses may hold spaces and parentheses of its own: the state follows the
	// last closing one.
	auto end_of_name = line.rfind(')');
	// In "42 (a) b) S 1" the last ')' is followed by a space and then 'S', hence the offset of 2.
	// A file that cannot be read leaves the line empty and gives 0.
	return end_of_name != std::string::npos && line.size() > end_of_name + 2
	               ? line[end_of_name + 2]
	               : 0;
}

void wait_until_blocked(const std::atomic<pid_t> &tid, const std::atomic<bool> &done)
{
	using namespace std::chrono_literals;
	while (!done) {
		pid_t id = tid.load();
		if (id && task_state(task_path(id, "stat")) == 'S')
			return;
		std::this_thread::sleep_for(1ms);
	}
}

void wait_until_waiting_in(const std::atomic<pid_t> &tid, const std::atomic<bool> &done,
                           const std::string &wchan)
{
	using namespace std::chrono_literals;
	while (!done) {
		if (const pid_t id = tid.load()) {
			std::ifstream in(task_path(id, "wchan"));
			std::string where;
			if (std::getline(in, where) && where == wchan)
				return;
		}
		std::this_thread::sleep_for(1ms);
	}
}

pid_t thread_named(const std::string &name)
{
	DIR *tasks = opendir("/proc/self/task");
	if (!tasks)
		return 0;
	pid_t found = 0;
	while (dirent *entry = readdir(tasks)) {
		// atoi gives 0 for "." and "..", which are skipped.
		pid_t tid = static_cast<pid_t>(std::atoi(entry->d_name));
		if (tid <= 0)
			continue;
		std::ifstream comm(task_path(tid, "comm"));
		std::string comm_name;
		// NAME is cut as well, so names alike in their first 15 characters match the same thread.
		if (std::getline(comm, comm_name) && comm_name == name.substr(0, 15)) {
			found = tid;
			break;
		}
	}
	closedir(tasks);
	return found;
}

long voluntary_switches(pid_t tid)
{
	std::ifstream status(task_path(tid, "status"));
	const std::string key = "voluntary_ctxt_switches:";
	// Comparing from the start of the line keeps out "nonvoluntary_ctxt_switches:", which contains
	// the key.
	for (std::string line; std::getline(status, line);)
		if (line.compare(0, key.size(), key) == 0)
			return std::stol(line.substr(key.size()));
	return -1;
}

} // namespace zercam::test
