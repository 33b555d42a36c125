// A request whose caller gave up waiting (one signal too many) is still answered by the service.
// That late reply must not become the answer to the next request of its kind, whether it arrives
// before that request goes out or only after.
#include <gtest/gtest.h>

#include <atomic>
#include <csignal>
#include <sys/syscall.h>
#include <thread>
#include <unistd.h>

#include "tests/support/task_watch.h"
#include "tests/sync/request_fixture.h"
#include "vov_sync.h"

namespace {

using namespace sync_test;
using mediasim::ReplyFault;
using zercam::test::wait_until_blocked;
using zercam::test::wait_until_waiting_in;

// A handler that does nothing: the signal only interrupts the call it lands in.
class InterruptingSignal {
public:
	InterruptingSignal()
	{
		struct sigaction action {};
		action.sa_handler = [](int) {};
		sigaction(SIGUSR1, &action, &previous_);
	}
	~InterruptingSignal() { sigaction(SIGUSR1, &previous_, nullptr); }
	InterruptingSignal(const InterruptingSignal &) = delete;
	InterruptingSignal &operator=(const InterruptingSignal &) = delete;

private:
	struct sigaction previous_ {};
};

int get_flip(int32_t &value)
{
	return VOV_Sync_Client_Proc(kFrames, VOV_SYNC_MSG_FS_GETFLIP, &value, sizeof value, 2000);
}

int set_flip(int32_t value)
{
	return VOV_Sync_Client_Proc(kFrames, VOV_SYNC_MSG_FS_SETFLIP, &value, sizeof value, 2000);
}

TEST_F(SyncRequestTest, AReplyGivenUpOnIsNotTheAnswerToTheNextRequest)
{
	// clang-format off
	struct Case {
		const char *what;
		bool late_reply_queued_before_next;
	} cases[] = {
	        {"late reply queued before the next request", true},
	        {"late reply sent after the next request", false},
	};
	// clang-format on
	InterruptingSignal signal;
	start();
	for (const auto &c : cases) {
		SCOPED_TRACE(c.what);
		ASSERT_EQ(set_flip(0), 0);
		service_->faults().add(VOV_SYNC_MSG_FS_GETFLIP, kFrames, ReplyFault::late());
		std::atomic<int> result{1};
		std::atomic<pid_t> tid{0};
		std::atomic<bool> done{false};
		std::thread withheld([&] {
			tid = gettid();
			int32_t value = -1;
			result = get_flip(value);
			done = true;
		});
		ASSERT_TRUE(service_->wait_delaying(10s));
		// Interrupted often enough, the queue layer gives up on the reply. Each signal
		// lands in the receive: one in the pause between two receives would count for
		// nothing.
		while (!done) {
			wait_until_waiting_in(tid, done, "do_msgrcv");
			if (!done)
				syscall(SYS_tgkill, getpid(), tid.load(), SIGUSR1);
		}
		withheld.join();
		ASSERT_EQ(result, -1);

		if (c.late_reply_queued_before_next) {
			service_->release_delayed();
			ASSERT_TRUE(service_->wait_handled(service_->journal().size(), 10s));
		}
		for (int32_t n = 1; n <= 4; n++) {
			ASSERT_EQ(set_flip(n), 0);
			int32_t value = -1;
			if (n == 1 && !c.late_reply_queued_before_next) {
				std::atomic<pid_t> getter_tid{0};
				std::atomic<bool> got{false};
				std::thread getter([&] {
					getter_tid = gettid();
					result = get_flip(value);
					got = true;
				});
				wait_until_blocked(getter_tid, got);
				service_->release_delayed();
				getter.join();
			} else {
				result = get_flip(value);
			}
			EXPECT_EQ(result, 0) << n;
			EXPECT_EQ(value, n);
		}
	}
}

} // namespace
