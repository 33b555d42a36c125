// The watch takes the service for dead only when its process is gone: a service whose receiving
// thread ends and another takes over keeps being waited for, and killing it ends the wait.
#include <gtest/gtest.h>

#include <atomic>
#include <csignal>
#include <fcntl.h>
#include <functional>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include "tests/support/child_deadline.h"
#include "tests/support/target_program.h"
#include "tests/support/task_watch.h"
#include "tests/sync/sync_fixture.h"
#include "vov_sync.h"

namespace {

using namespace std::chrono_literals;
using zercam::test::holds;
using zercam::test::wait_until_blocked;

// The stand-in service (thread_changing_service_main.cpp) in a process of its own whose requests
// are received by one thread after another, each started and ended at the test's word.
class ThreadChangingService {
public:
	ThreadChangingService()
	{
		zercam::test::TargetCommand command(SYNC_THREAD_CHANGING_SERVICE_PATH);
		int commands[2], acks[2];
		if (pipe2(commands, O_CLOEXEC) != 0 || pipe2(acks, O_CLOEXEC) != 0)
			return;
		pid_ = fork();
		if (pid_ == 0) {
			// Only calls a child of a threaded process may make, up to the exec.
			if (dup2(commands[0], STDIN_FILENO) < 0 || dup2(acks[1], STDOUT_FILENO) < 0)
				_exit(126);
			execv(command.path(), command.argv());
			_exit(127);
		}
		close(commands[0]);
		close(acks[1]);
		commands_ = commands[1];
		acks_ = acks[0];
		char ready = 0;
		ready_ = pid_ > 0 && read(acks_, &ready, 1) == 1;
	}
	~ThreadChangingService()
	{
		kill_now();
		close(commands_);
		close(acks_);
	}
	ThreadChangingService(const ThreadChangingService &) = delete;
	ThreadChangingService &operator=(const ThreadChangingService &) = delete;

	bool ready() const { return ready_; }
	pid_t pid() const { return pid_; }
	bool start_thread() { return command('s'); }
	bool end_thread() { return command('e'); }
	void kill_now()
	{
		if (pid_ <= 0)
			return;
		kill(pid_, SIGKILL);
		waitpid(pid_, nullptr, 0);
		pid_ = -1;
	}

private:
	bool command(char word)
	{
		char ack = 0;
		return write(commands_, &word, 1) == 1 && read(acks_, &ack, 1) == 1;
	}

	pid_t pid_ = -1;
	int commands_ = -1;
	int acks_ = -1;
	bool ready_ = false;
};

// A request that waits for the stand-in, and MEANWHILE done once it waits; its result.
int request_while(const std::function<void()> &meanwhile)
{
	std::atomic<int> result{1};
	std::atomic<pid_t> tid{0};
	std::atomic<bool> done{false};
	std::thread caller([&] {
		tid = gettid();
		int32_t mode = 0;
		result = VOV_Sync_Client_Proc(0, VOV_SYNC_MSG_ISP_GETRUNNINGMODE, &mode,
		                              sizeof mode, 2000);
		done = true;
	});
	wait_until_blocked(tid, done);
	meanwhile();
	caller.join();
	return result;
}

class SyncServiceWatchTest : public sync_test::SyncTest {};

TEST_F(SyncServiceWatchTest, ALiveServiceWhoseReceivingThreadChangesIsNotBuried)
{
	zercam::test::expect_child_succeeds_within(60s, [this] {
		root_->write_file("/etc/init.d/rcS", "\n");
		ThreadChangingService service;
		if (!holds(service.ready() && service.start_thread(), "no stand-in service"))
			return false;
		if (!holds(VOV_Sync_Client_Create() == 0 &&
		                   VOV_Sync_Client_ChannelCreate(0, 0, nullptr, nullptr) == 0,
		           "no client"))
			return false;
		// The watch learns the service while the thread that received lives, then the
		// thread ends and the next request waits with the queue naming a thread gone.
		sync_test::wait_for_watch_looks(3);
		service.end_thread();
		const int served = request_while([&service] {
			sync_test::wait_for_watch_looks(3);
			service.start_thread();
		});
		service.end_thread();
		const pid_t pid = service.pid();
		const int after_kill = request_while([&service] { service.kill_now(); });
		const std::string gone = "media service (pid " + std::to_string(pid) + ") is gone";
		bool gone_named = false;
		for (const auto &line : logged())
			gone_named = gone_named || line.find(gone) != std::string::npos;
		return holds(served == 0, "the service was taken for dead while it lived") &&
		       holds(after_kill == -1, "the killed service was waited for") &&
		       holds(gone_named, "the service's process was not named");
	});
}

} // namespace
