// A stop cancels the receives of its channel so that a stopped service cannot hold it up: a
// running service is still waited for however long it takes, a receive whose reply came before
// the service stopped takes it, one still waiting fails, and whatever was not taken (the reply,
// or the wake) is dropped before the next answer of its kind.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <unistd.h>

#include "tests/support/task_watch.h"
#include "tests/sync/request_fixture.h"
#include "tests/sync/service_process.h"
#include "vov_sync.h"

namespace {

using namespace std::chrono_literals;
using sync_test::SyncRequestTest;
using zercam::test::holds;
using zercam::test::wait_until_blocked;

constexpr int kCancelSystem = 0, kCancelFrames = 4;
constexpr uint32_t kFlipReply = VOV_SYNC_MSG_FS_GETFLIP | VOV_SYNC_MSG_REPLY;

int set_flip(int32_t value)
{
	return VOV_Sync_Client_Proc(kCancelFrames, VOV_SYNC_MSG_FS_SETFLIP, &value, sizeof value,
	                            2000);
}

int get_flip(int32_t &value)
{
	return VOV_Sync_Client_Proc(kCancelFrames, VOV_SYNC_MSG_FS_GETFLIP, &value, sizeof value,
	                            2000);
}

// A receive of the flip's reply by another thread, watched until it returns.
struct FlipReceiver {
	std::atomic<int> result{1};
	std::atomic<int32_t> value{-1};
	std::atomic<pid_t> tid{0};
	std::atomic<bool> done{false};
	std::thread thread;

	void start()
	{
		thread = std::thread([this] {
			tid = gettid();
			int32_t flip = -1;
			result = VOV_Sync_Client_ChannelRecvMsg(kCancelFrames, kFlipReply, &flip,
			                                        sizeof flip);
			value = flip;
			done = true;
		});
	}
};

// The client's answers to SETFLIP(n) then GETFLIP for n = 1..3 are n.
bool later_answers_are_their_own()
{
	for (int32_t n = 1; n <= 3; n++) {
		int32_t value = -1;
		if (set_flip(n) != 0 || get_flip(value) != 0 || value != n)
			return false;
	}
	return true;
}

// The service's reply held back (mediasim running, answering nothing else meanwhile) for many
// looks of the watch, longer than any grace a timed cancel would give it.
TEST_F(SyncRequestTest, ACancelledReceiveWaitsForARunningServiceHoweverLong)
{
	start();
	ASSERT_EQ(set_flip(6), 0);
	service_->faults().add(VOV_SYNC_MSG_FS_GETFLIP, kCancelFrames,
	                       mediasim::ReplyFault::late());
	int32_t flip = -1;
	ASSERT_EQ(VOV_Sync_Client_ChannelSendMsg(kCancelFrames, VOV_SYNC_MSG_FS_GETFLIP, &flip,
	                                         sizeof flip),
	          0);
	FlipReceiver receiver;
	receiver.start();
	ASSERT_TRUE(service_->wait_delaying(10s));
	wait_until_blocked(receiver.tid, receiver.done);
	VOV_Sync_Client_ChannelCancelRecv(kCancelFrames);
	sync_test::wait_for_watch_looks(20);
	const bool returned_early = receiver.done;
	service_->release_delayed();
	receiver.thread.join();
	VOV_Sync_Client_ChannelResumeRecv(kCancelFrames);
	EXPECT_FALSE(returned_early);
	EXPECT_EQ(receiver.result, static_cast<int>(sizeof flip));
	EXPECT_EQ(receiver.value, 6);
	EXPECT_TRUE(later_answers_are_their_own());
}

class SyncCancelledReceiveTest : public sync_test::SyncServiceProcessTest {};

// mediasim as a process, stopped (SIGSTOP) with the flip's request sent, then the channel's
// receives cancelled.
TEST_F(SyncCancelledReceiveTest, AStoppedServiceEndsTheReceiveUnlessItsReplyCameFirst)
{
	// clang-format off
	struct Case {
		const char *what;
		bool reply_queued_before_the_stop;
		bool receiving_at_the_cancel;
		int result;
	} cases[] = {
	        {"reply queued, received after the cancel", true, false, 4},
	        {"no reply, received after the cancel", false, false, -1},
	        {"no reply, receiving at the cancel", false, true, -1},
	};
	// clang-format on
	for (const auto &c : cases) {
		SCOPED_TRACE(c.what);
		expect_child_succeeds_within(60s, [this, &c] {
			start_process();
			if (!holds(VOV_Sync_Client_Create() == 0, "no client"))
				return false;
			// Requests go out once the system channel is created.
			for (int type : {kCancelSystem, kCancelFrames})
				if (!holds(VOV_Sync_Client_ChannelCreate(type, type, nullptr,
				                                         nullptr) == 0,
				           "no channel"))
					return false;
			if (!holds(set_flip(9) == 0, "no flip set"))
				return false;
			int32_t flip = -1;
			if (!c.reply_queued_before_the_stop)
				process_->pause();
			VOV_Sync_Client_ChannelSendMsg(kCancelFrames, VOV_SYNC_MSG_FS_GETFLIP,
			                               &flip, sizeof flip);
			if (c.reply_queued_before_the_stop) {
				while (replies_queued() < 1)
					std::this_thread::sleep_for(1ms);
				process_->pause();
			}
			FlipReceiver receiver;
			if (c.receiving_at_the_cancel) {
				receiver.start();
				wait_until_blocked(receiver.tid, receiver.done);
			}
			VOV_Sync_Client_ChannelCancelRecv(kCancelFrames);
			if (!c.receiving_at_the_cancel)
				receiver.start();
			receiver.thread.join();
			VOV_Sync_Client_ChannelResumeRecv(kCancelFrames);
			process_->resume();
			const bool answered = receiver.result == static_cast<int>(sizeof flip);
			return holds(receiver.result == c.result,
			             ("result " + std::to_string(receiver.result)).c_str()) &&
			       holds(!answered || receiver.value == 9,
			             "not the reply it waited for") &&
			       holds(later_answers_are_their_own(),
			             "a reply or wake left over was taken for an answer");
		});
	}
}

} // namespace
