// Fetch-plus-release of a frame through the request entry, against mediasim in a second process,
// stated against the bare exchange it stands for between two processes: the request, the 40-byte
// reply, the 40-byte release, on the same kind of queues with the same type words.
#include <benchmark/benchmark.h>

#include <sys/ipc.h>
#include <sys/msg.h>
#include <sys/wait.h>
#include <unistd.h>

#include "bench/support/baseline.h"
#include "bench/support/served_client.h"
#include "vov_sync.h"

namespace {

constexpr int kFrames = 4;
constexpr long kFetchWord = 0x04020001;
constexpr long kReleaseWord = 0x04020002;
constexpr long kReplyFlag = 0x40000000;

struct Message {
	long type;
	unsigned char body[sizeof(FrameInfo)];
};

// A child process that answers each fetch with a frame record and takes each release without
// reply, until the queues go away.
class BarePeer {
public:
	BarePeer()
	{
		requests_ = msgget(IPC_PRIVATE, 0600 | IPC_CREAT);
		replies_ = msgget(IPC_PRIVATE, 0600 | IPC_CREAT);
		child_ = fork();
		if (child_ == 0) {
			zercam::bench::pin_to_run_cpu();
			Message message{};
			while (msgrcv(requests_, &message, sizeof message.body, 0, 0) >= 0) {
				if (message.type != kFetchWord)
					continue;
				message.type |= kReplyFlag;
				msgsnd(replies_, &message, sizeof message.body, 0);
			}
			_exit(0);
		}
	}
	~BarePeer()
	{
		msgctl(requests_, IPC_RMID, nullptr);
		msgctl(replies_, IPC_RMID, nullptr);
		if (child_ > 0)
			waitpid(child_, nullptr, 0);
	}

	bool ready() const { return requests_ >= 0 && replies_ >= 0 && child_ > 0; }

	bool exchange()
	{
		Message message{};
		message.type = kFetchWord;
		if (msgsnd(requests_, &message, 0, 0) != 0)
			return false;
		if (msgrcv(replies_, &message, sizeof message.body, kFetchWord | kReplyFlag, 0) !=
		    static_cast<ssize_t>(sizeof message.body))
			return false;
		message.type = kReleaseWord;
		return msgsnd(requests_, &message, sizeof message.body, 0) == 0;
	}

private:
	int requests_;
	int replies_;
	pid_t child_ = -1;
};

void BM_BareExchange(benchmark::State &state)
{
	BarePeer peer;
	if (!zercam::bench::require(state, peer.ready(), "no peer process"))
		return;
	for (auto _ : state)
		if (!zercam::bench::require(state, peer.exchange(), "bare exchange failed"))
			break;
}
BENCHMARK(BM_BareExchange)->UseRealTime();

void BM_FrameFetchRelease(benchmark::State &state)
{
	zercam::bench::ServedClient client;
	if (!zercam::bench::require(state, client.ready(), "no media service"))
		return;
	for (auto _ : state) {
		FrameInfo frame{};
		if (!zercam::bench::require(state,
		                            VOV_Sync_Client_Proc(kFrames, VOV_SYNC_MSG_FS_GETFRAME,
		                                                 &frame, sizeof frame, 2000) == 0,
		                            "frame fetch failed") ||
		    !zercam::bench::require(state,
		                            VOV_Sync_Client_Proc(kFrames,
		                                                 VOV_SYNC_MSG_FS_RELEASEFRAME,
		                                                 &frame, sizeof frame, 2000) == 0,
		                            "frame release failed"))
			break;
	}
	zercam::bench::compare_to(state, "BM_BareExchange/real_time");
}
BENCHMARK(BM_FrameFetchRelease)->UseRealTime();

// System V keys are global: the benchmark runs in an IPC namespace of its own when it can.
const bool g_private_ipc = unshare(CLONE_NEWIPC) == 0;

} // namespace
