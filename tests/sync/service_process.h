// mediasim as a process of its own, for the cases that stop, continue or kill the service: what
// the client sees of a real process, not of a library in its own address space.
#pragma once

#include <algorithm>
#include <chrono>
#include <csignal>
#include <functional>
#include <memory>
#include <string>
#include <sys/ipc.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "tests/support/child_deadline.h"
#include "tests/support/target_program.h"
#include "tests/support/task_watch.h"
#include "tests/sync/sync_fixture.h"

namespace sync_test {

// mediasim started under the case's root.
class ServiceProcess {
public:
	// OPTIONS follow the root on mediasim's command line.
	explicit ServiceProcess(const std::string &root, std::vector<std::string> options = {})
	{
		options.insert(options.begin(), {"--root", root});
		zercam::test::TargetCommand command(MEDIASIM_PATH, options);
		pid_ = fork();
		if (pid_ == 0) {
			execv(command.path(), command.argv());
			_exit(127);
		}
	}
	~ServiceProcess() { kill_now(); }
	ServiceProcess(const ServiceProcess &) = delete;
	ServiceProcess &operator=(const ServiceProcess &) = delete;

	pid_t pid() const { return pid_; }
	// Returns once the process is stopped: a signal takes effect some time after kill().
	void pause() const
	{
		kill(pid_, SIGSTOP);
		while (zercam::test::task_state("/proc/" + std::to_string(pid_) + "/stat") != 'T')
			std::this_thread::sleep_for(std::chrono::milliseconds(1));
	}
	void resume() const { kill(pid_, SIGCONT); }
	// Killed and reaped: only then is its pid gone.
	void kill_now()
	{
		if (pid_ <= 0)
			return;
		kill(pid_, SIGKILL);
		waitpid(pid_, nullptr, 0);
		pid_ = -1;
	}

private:
	pid_t pid_ = -1;
};

class SyncServiceProcessTest : public SyncTest {
protected:
	// Starts mediasim with OPTIONS and waits until it serves on queues of its own (a killed
	// one's stay until the next replaces them).
	void start_process(const std::vector<std::string> &options = {})
	{
		using namespace std::chrono_literals;
		std::vector<int> old_ids;
		for (const auto &queue : sysv_objects("msg"))
			old_ids.push_back(queue.id);
		process_ = std::make_unique<ServiceProcess>(root_->path(), options);
		on_hang([pid = process_->pid()] { kill(pid, SIGKILL); });
		for (int i = 0; i < 1000; i++) {
			auto queues = sysv_objects("msg");
			if (std::count_if(queues.begin(), queues.end(), [&](const auto &queue) {
				    return std::find(old_ids.begin(), old_ids.end(), queue.id) ==
				           old_ids.end();
			    }) == 2)
				return;
			std::this_thread::sleep_for(10ms);
		}
		FAIL() << "mediasim did not start";
	}

	// Runs BODY in a child of this test program (child_deadline.h) with mediasim gone when it
	// ends: a mediasim left running would keep the child's output open, and the case waiting.
	void expect_child_succeeds_within(std::chrono::seconds deadline,
	                                  const std::function<bool()> &body)
	{
		zercam::test::expect_child_succeeds_within(deadline, [this, &body] {
			const bool ok = body();
			process_.reset();
			return ok;
		});
	}

	// Messages on the queue the service answers on (project 61 of the key file), or -1.
	long replies_queued() const
	{
		const long key = ftok(root_->host_path("/etc/init.d/rcS").c_str(), 61);
		for (const auto &queue : sysv_objects("msg"))
			if (queue.key == key)
				return queue.count;
		return -1;
	}

	std::unique_ptr<ServiceProcess> process_;
};

} // namespace sync_test
