// A media service killed with SIGKILL leaves its queues behind, so nothing but the client's own
// watch can end a request waiting on them: a request blocked at the kill, and every one after it,
// fails within a second, and the client is destroyed and created again against a new service.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <functional>
#include <sys/ipc.h>
#include <sys/msg.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include "tests/support/task_watch.h"
#include "tests/sync/service_process.h"
#include "vov_sync.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using sync_test::sysv_objects;
using zercam::test::wait_until_blocked;

constexpr int kSystem = 0, kDeadServiceSpare = 2, kDeadServiceFrames = 4, kPlayback = 5;

class SyncDeadServiceTest : public sync_test::SyncServiceProcessTest {
protected:
	void connect()
	{
		ASSERT_EQ(VOV_Sync_Client_Create(), 0);
		for (int type : {kSystem, kDeadServiceFrames, kPlayback})
			ASSERT_EQ(VOV_Sync_Client_ChannelCreate(type, type, nullptr, nullptr), 0);
	}
};

int fetch_frame()
{
	FrameInfo frame{};
	return VOV_Sync_Client_Proc(kDeadServiceFrames, VOV_SYNC_MSG_FS_GETFRAME, &frame,
	                            sizeof frame, 2000);
}

int create_channel()
{
	return VOV_Sync_Client_ChannelCreate(kDeadServiceSpare, kDeadServiceSpare, nullptr,
	                                     nullptr);
}

int send_audio()
{
	std::vector<unsigned char> pcm(320, 0x11);
	VOVAudioPcmFrame frame{};
	frame.virAddr = pcm.data();
	frame.len = static_cast<int32_t>(pcm.size());
	return VOV_Sync_Client_Proc(kPlayback, VOV_SYNC_MSG_AO_SENDFRAME, &frame, sizeof frame,
	                            2000);
}

TEST_F(SyncDeadServiceTest, RequestsBlockedAtTheKillAndAfterItFailWithinASecond)
{
	struct Case {
		const char *what;
		std::function<int()> call;
	} cases[] = {
	        {"frame fetch", fetch_frame},
	        {"channel creation", create_channel},
	        {"audio send", send_audio},
	};
	for (const auto &c : cases) {
		SCOPED_TRACE(c.what);
		start_process();
		connect();
		// Stopped, the service leaves the request on its queue (or holds it: the kernel
		// hands a message straight to a receiver that was waiting), so a caller asleep in
		// the kernel can only be waiting there for its reply.
		process_->pause();
		std::atomic<int> result{1};
		std::atomic<Clock::time_point> returned{};
		std::atomic<pid_t> tid{0};
		std::atomic<bool> done{false};
		std::thread caller([&] {
			tid = gettid();
			result = c.call();
			returned = Clock::now();
			done = true;
		});
		wait_until_blocked(tid, done);
		auto killed = Clock::now();
		process_->kill_now();
		caller.join();
		EXPECT_EQ(result, -1);
		EXPECT_LT(returned.load() - killed, 1s);

		// Every later request fails at once, sets included.
		auto later = Clock::now();
		EXPECT_EQ(VOV_Sync_Client_Proc(kDeadServiceFrames, VOV_SYNC_MSG_FS_STARTFRAME,
		                               nullptr, 0, 2000),
		          -1);
		EXPECT_EQ(fetch_frame(), -1);
		EXPECT_EQ(create_channel(), -1);
		EXPECT_LT(Clock::now() - later, 1s);
		// The pid is the request queue's last receiver: the service's thread that read it.
		auto lines = logged();
		EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [](const std::string &line) {
			int pid = 0;
			return std::sscanf(line.c_str(),
			                   "VOV_Sync_Client_ChannelSendMsg:media service (pid %d) "
			                   "is gone",
			                   &pid) == 1 &&
			       pid > 0;
		}));
		ASSERT_EQ(VOV_Sync_Client_Destory(), 0);
	}

	// A new service, a new client: everything works again.
	start_process();
	connect();
	FrameInfo frame{};
	ASSERT_EQ(VOV_Sync_Client_Proc(kDeadServiceFrames, VOV_SYNC_MSG_FS_GETFRAME, &frame,
	                               sizeof frame, 2000),
	          0);
	EXPECT_GT(frame.size, 0);
	EXPECT_EQ(VOV_Sync_Client_Proc(kDeadServiceFrames, VOV_SYNC_MSG_FS_RELEASEFRAME, &frame,
	                               sizeof frame, 2000),
	          0);
	EXPECT_EQ(send_audio(), 0);
}

// A sender blocked on the dead service's full request queue gets its message in once the watch
// empties the queue, and fails like the rest.
TEST_F(SyncDeadServiceTest, ASenderBlockedOnAFullQueueFailsToo)
{
	start_process();
	connect();
	process_->pause();
	int requests = msgget(ftok(root_->host_path("/etc/init.d/rcS").c_str(), 60), 0);
	ASSERT_GE(requests, 0);
	struct {
		long mtype;
		char mtext[VOV_SYNC_MSG_MAX_BODY];
	} filler{0x01050003, {}};
	while (msgsnd(requests, &filler, sizeof filler.mtext, IPC_NOWAIT) == 0) {
	}
	ASSERT_EQ(errno, EAGAIN);
	std::atomic<int> result{1};
	std::atomic<Clock::time_point> returned{};
	std::atomic<pid_t> tid{0};
	std::atomic<bool> done{false};
	std::thread caller([&] {
		tid = gettid();
		std::vector<unsigned char> rate(VOV_SYNC_MSG_MAX_BODY);
		result = VOV_Sync_Client_Proc(kDeadServiceFrames, VOV_SYNC_MSG_FS_SETFLIP,
		                              rate.data(), static_cast<int>(rate.size()), 2000);
		returned = Clock::now();
		done = true;
	});
	wait_until_blocked(tid, done);
	auto killed = Clock::now();
	process_->kill_now();
	caller.join();
	EXPECT_EQ(result, -1);
	EXPECT_LT(returned.load() - killed, 1s);
}

// A caller retries a failed fetch as long as it fails: on a dead service each of its three lines
// is logged once, then once per 100.
TEST_F(SyncDeadServiceTest, FetchesOfADeadServiceAreLoggedOncePerHundred)
{
	start_process();
	connect();
	process_->kill_now();
	constexpr int kFetches = 250;
	for (int i = 0; i < kFetches; i++)
		ASSERT_EQ(fetch_frame(), -1);
	// clang-format off
	const char *records[] = {
	        "VOV_Sync_Client_ChannelSendMsg:media service (pid ",
	        "VOV_Sync_Client_ChannelSendMsg:chnType=4 Send Msg 20001 failed\n",
	        "VOV_Sync_Client_FS_GetFrame:chnType=4, Send msgType=20001 failed\n",
	};
	// clang-format on
	const auto lines = logged();
	for (const char *record : records) {
		// The counts run from the process's start: 250 failures cross two or three
		// hundreds.
		auto count = std::count_if(lines.begin(), lines.end(), [record](const auto &line) {
			return line.rfind(record, 0) == 0;
		});
		EXPECT_GE(count, kFetches / 100) << record;
		EXPECT_LE(count, kFetches / 100 + 1) << record;
	}
}

// While the service lives, a request waits for it as long as it takes.
TEST_F(SyncDeadServiceTest, AStoppedServiceIsWaitedFor)
{
	start_process();
	connect();
	process_->pause();
	std::atomic<int> result{1};
	std::atomic<pid_t> tid{0};
	std::atomic<bool> done{false};
	std::thread caller([&] {
		tid = gettid();
		result = fetch_frame();
		done = true;
	});
	wait_until_blocked(tid, done);
	// Several looks of the watch pass while it waits.
	std::this_thread::sleep_for(500ms);
	EXPECT_EQ(result, 1);
	kill(process_->pid(), SIGCONT);
	caller.join();
	EXPECT_EQ(result, 0);
}

} // namespace
