// A request whose caller gave up waiting (one signal too many) is still answered by the service.
// That late reply must not become the answer to the next request of its kind, whether it arrives
// before that request goes out or only after. Nor may a second copy of a reply the service sent
// twice.
#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <csignal>
#include <cstddef>
#include <cstring>
#include <string>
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

template <class Record, class Field, Field Record::*field>
uint64_t field_of(const unsigned char *bytes)
{
	Record record;
	std::memcpy(&record, bytes, sizeof record);
	return static_cast<uint64_t>(record.*field);
}

// Each fetch's record is a new one (its sequence number rises), the copy is never released, and
// its drop is told.
TEST_F(SyncRequestTest, AReplySentTwiceIsNotTheAnswerToTheNextFetch)
{
	// clang-format off
	struct Case {
		const char *what;
		int type;
		uint32_t fetch;
		uint32_t release;
		size_t size;
		uint64_t (*seq)(const unsigned char *);
		// The copy waits in the queue before the next fetch goes out; else that fetch
		// may go out first.
		bool copy_queued_before_next;
	} cases[] = {
	        {"stream", kMainStream, VOV_SYNC_MSG_ENC_GETSTREAM, VOV_SYNC_MSG_ENC_RELEASESTREAM,
	         sizeof(SyncEncStream), field_of<SyncEncStream, uint32_t, &SyncEncStream::seq>, true},
	        {"frame", kFrames, VOV_SYNC_MSG_FS_GETFRAME, VOV_SYNC_MSG_FS_RELEASEFRAME,
	         sizeof(FrameInfo), field_of<FrameInfo, int64_t, &FrameInfo::timeStamp>, true},
	        {"audio", kAudioIn, VOV_SYNC_MSG_AI_GETFRAME, VOV_SYNC_MSG_AI_RELEASEFRAME,
	         sizeof(VOVAudioPcmFrame), field_of<VOVAudioPcmFrame, uint32_t, &VOVAudioPcmFrame::seq>, true},
	        {"stream, fetched at once", kMainStream, VOV_SYNC_MSG_ENC_GETSTREAM, VOV_SYNC_MSG_ENC_RELEASESTREAM,
	         sizeof(SyncEncStream), field_of<SyncEncStream, uint32_t, &SyncEncStream::seq>, false},
	        {"frame, fetched at once", kFrames, VOV_SYNC_MSG_FS_GETFRAME, VOV_SYNC_MSG_FS_RELEASEFRAME,
	         sizeof(FrameInfo), field_of<FrameInfo, int64_t, &FrameInfo::timeStamp>, false},
	        {"audio, fetched at once", kAudioIn, VOV_SYNC_MSG_AI_GETFRAME, VOV_SYNC_MSG_AI_RELEASEFRAME,
	         sizeof(VOVAudioPcmFrame), field_of<VOVAudioPcmFrame, uint32_t, &VOVAudioPcmFrame::seq>, false},
	};
	// clang-format on
	start();
	for (const auto &c : cases) {
		SCOPED_TRACE(c.what);
		service_->faults().add(c.fetch, c.type, ReplyFault::duplicated());
		uint64_t last_seq = 0;
		for (int n = 0; n < 3; n++) {
			std::array<unsigned char, VOV_SYNC_MSG_MAX_BODY> record{};
			ASSERT_EQ(VOV_Sync_Client_Proc(c.type, c.fetch, record.data(),
			                               static_cast<int>(c.size), 2000),
			          0);
			const uint64_t seq = c.seq(record.data());
			EXPECT_GT(seq, last_seq) << "fetch " << n;
			last_seq = seq;
			ASSERT_EQ(VOV_Sync_Client_Proc(c.type, c.release, record.data(),
			                               static_cast<int>(c.size), 2000),
			          0);
			if (c.copy_queued_before_next)
				barrier();
		}
		barrier();
		EXPECT_EQ(handlers_->outstanding(static_cast<unsigned>(c.type)), 0u);
		EXPECT_EQ(handlers_->bogus_releases(), 0u);
	}
	// One line per 100 copies, with the count so far.
	EXPECT_TRUE(logged_line("VOV_Sync_Client_ENC_GetStream:chnType=1, msgType=50001, a reply "
	                        "came twice: the copy dropped (1 so far)\n"));
	size_t drop_lines = 0;
	for (const auto &line : logged())
		drop_lines += line.find("a reply came twice") != std::string::npos;
	EXPECT_EQ(drop_lines, 1u);
}

} // namespace
