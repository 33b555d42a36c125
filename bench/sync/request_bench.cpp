// Fetch-plus-release of a frame through the request entry, against mediasim in a second process,
// stated against a bare System V ping-pong between two processes (one request, one reply).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sched.h>
#include <sys/ipc.h>
#include <sys/msg.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "bench/support/baseline.h"
#include "tools/mediasim/media_handlers.h"
#include "tools/mediasim/service.h"
#include "vov_sync.h"

namespace {

constexpr int kFrames = 4;

struct Message {
	long type;
	unsigned char body[40];
};

// Latency of each iteration, for the 99th percentile.
class Latencies {
public:
	void add(std::chrono::steady_clock::duration elapsed) { samples_.push_back(elapsed); }
	void report(benchmark::State &state)
	{
		if (samples_.empty())
			return;
		std::sort(samples_.begin(), samples_.end());
		auto p99 = samples_[samples_.size() * 99 / 100];
		state.counters["p99_us"] = std::chrono::duration<double, std::micro>(p99).count();
		state.counters["round_trips_per_s"] = benchmark::Counter(
		        static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
	}

private:
	std::vector<std::chrono::steady_clock::duration> samples_;
};

// A child process that answers every message of queue REQUESTS on queue REPLIES, until the
// queues go away.
class EchoPeer {
public:
	EchoPeer()
	{
		requests_ = msgget(IPC_PRIVATE, 0600 | IPC_CREAT);
		replies_ = msgget(IPC_PRIVATE, 0600 | IPC_CREAT);
		child_ = fork();
		if (child_ == 0) {
			Message message;
			while (msgrcv(requests_, &message, sizeof message.body, 0, 0) >= 0) {
				message.type |= 0x40000000;
				msgsnd(replies_, &message, sizeof message.body, 0);
			}
			_exit(0);
		}
	}
	~EchoPeer()
	{
		msgctl(requests_, IPC_RMID, nullptr);
		msgctl(replies_, IPC_RMID, nullptr);
		waitpid(child_, nullptr, 0);
	}

	void round_trip()
	{
		Message message{};
		message.type = 0x04020001;
		msgsnd(requests_, &message, sizeof message.body, 0);
		msgrcv(replies_, &message, sizeof message.body, 0x44020001, 0);
	}

private:
	int requests_;
	int replies_;
	pid_t child_;
};

// mediasim with every handler in a child process, and this process's client with the frame
// channel.
class ServedClient {
public:
	ServedClient()
	{
		root_ = std::filesystem::temp_directory_path() /
		        ("zercam-bench-" + std::to_string(getpid()));
		// The key file exists before either side makes its keys from it.
		std::filesystem::create_directories(root_ / "etc/init.d");
		std::ofstream(root_ / "etc/init.d/rcS") << "#!/bin/sh\n";
		setenv("ZERCAM_ROOT", root_.c_str(), 1);
		child_ = fork();
		if (child_ == 0) {
			sigset_t stop;
			sigemptyset(&stop);
			sigaddset(&stop, SIGTERM);
			pthread_sigmask(SIG_BLOCK, &stop, nullptr);
			mediasim::MediaHandlers handlers;
			mediasim::Service service;
			handlers.install(service);
			service.start();
			int signal = 0;
			sigwait(&stop, &signal);
			service.stop();
			_exit(0);
		}
		ready_ = VOV_Sync_Client_Create() == 0 &&
		         VOV_Sync_Client_ChannelCreate(0, 0, nullptr, nullptr) == 0 &&
		         VOV_Sync_Client_ChannelCreate(kFrames, kFrames, nullptr, nullptr) == 0;
	}
	~ServedClient()
	{
		VOV_Sync_Client_ChannelDestroy(kFrames);
		VOV_Sync_Client_ChannelDestroy(0);
		VOV_Sync_Client_Destory();
		kill(child_, SIGTERM);
		waitpid(child_, nullptr, 0);
		std::filesystem::remove_all(root_);
	}

	bool ready() const { return ready_; }

private:
	std::filesystem::path root_;
	pid_t child_;
	bool ready_ = false;
};

void BM_BareMsgPingPong(benchmark::State &state)
{
	EchoPeer peer;
	Latencies latencies;
	for (auto _ : state) {
		auto start = std::chrono::steady_clock::now();
		peer.round_trip();
		latencies.add(std::chrono::steady_clock::now() - start);
	}
	latencies.report(state);
}
BENCHMARK(BM_BareMsgPingPong)->UseRealTime();

void BM_FrameFetchRelease(benchmark::State &state)
{
	ServedClient client;
	if (!client.ready()) {
		state.SkipWithError("no media service");
		return;
	}
	Latencies latencies;
	for (auto _ : state) {
		auto start = std::chrono::steady_clock::now();
		FrameInfo frame{};
		VOV_Sync_Client_Proc(kFrames, VOV_SYNC_MSG_FS_GETFRAME, &frame, sizeof frame, 2000);
		VOV_Sync_Client_Proc(kFrames, VOV_SYNC_MSG_FS_RELEASEFRAME, &frame, sizeof frame,
		                     2000);
		latencies.add(std::chrono::steady_clock::now() - start);
	}
	latencies.report(state);
	zercam::bench::compare_to(state, "BM_BareMsgPingPong/real_time");
}
BENCHMARK(BM_FrameFetchRelease)->UseRealTime();

// System V keys are global: the benchmark runs in an IPC namespace of its own when it can.
const bool g_private_ipc = unshare(CLONE_NEWIPC) == 0;

} // namespace
