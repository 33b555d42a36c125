// A signal handed to a peer thread and answered, as the library's threads hand work to each other:
// the OS layer's semaphore against bare POSIX semaphores, and its event against a flag under a
// std::mutex and std::condition_variable, each one round trip per iteration.
#include <benchmark/benchmark.h>

#include <semaphore.h>

#include <condition_variable>
#include <mutex>

#include "bench/support/baseline.h"
#include "platform/stoppable_thread.h"
#include "src/vov/video/alcodec/lib_rtos/lib_rtos.h"

namespace {

using zercam::bench::require;

class RtosSemaphoreSignal {
public:
	RtosSemaphoreSignal() : semaphore_(Rtos_CreateSemaphore(0)) {}
	~RtosSemaphoreSignal() { Rtos_DeleteSemaphore(semaphore_); }
	bool post() { return Rtos_ReleaseSemaphore(semaphore_); }
	bool wait() { return Rtos_GetSemaphore(semaphore_, AL_WAIT_FOREVER); }

private:
	AL_Semaphore semaphore_;
};

class PosixSemaphoreSignal {
public:
	PosixSemaphoreSignal() { sem_init(&semaphore_, 0, 0); }
	~PosixSemaphoreSignal() { sem_destroy(&semaphore_); }
	bool post() { return sem_post(&semaphore_) == 0; }
	bool wait() { return sem_wait(&semaphore_) == 0; }

private:
	sem_t semaphore_;
};

class RtosEventSignal {
public:
	RtosEventSignal() : event_(Rtos_CreateEvent(false)) {}
	~RtosEventSignal() { Rtos_DeleteEvent(event_); }
	bool post() { return Rtos_SetEvent(event_); }
	bool wait() { return Rtos_WaitEvent(event_, AL_WAIT_FOREVER); }

private:
	AL_Event event_;
};

class CondVarSignal {
public:
	bool post()
	{
		std::lock_guard lock(mutex_);
		signalled_ = true;
		cond_.notify_one();
		return true;
	}
	bool wait()
	{
		std::unique_lock lock(mutex_);
		cond_.wait(lock, [this] { return signalled_; });
		signalled_ = false;
		return true;
	}

private:
	std::mutex mutex_;
	std::condition_variable cond_;
	bool signalled_ = false;
};

// The benchmark posts PING; a peer thread waits for it and posts PONG, which the benchmark waits
// for.
template <class Signal>
void ping_pong(benchmark::State &state)
{
	Signal ping, pong;
	plat::StoppableThread peer;
	peer.start("bench-peer", [&](plat::StoppableThread &self) {
		while (ping.wait() && !self.stop_requested())
			pong.post();
	});
	for (auto _ : state) {
		if (!require(state, ping.post(), "post"))
			break;
		if (!require(state, pong.wait(), "wait"))
			break;
	}
	peer.request_stop();
	ping.post();
	peer.stop();
}

void BM_PosixSemaphorePingPong(benchmark::State &state)
{
	ping_pong<PosixSemaphoreSignal>(state);
}
BENCHMARK(BM_PosixSemaphorePingPong)->UseRealTime();

void BM_RtosSemaphorePingPong(benchmark::State &state)
{
	ping_pong<RtosSemaphoreSignal>(state);
	zercam::bench::compare_to(state, "BM_PosixSemaphorePingPong/real_time");
}
BENCHMARK(BM_RtosSemaphorePingPong)->UseRealTime();

void BM_CondVarPingPong(benchmark::State &state)
{
	ping_pong<CondVarSignal>(state);
}
BENCHMARK(BM_CondVarPingPong)->UseRealTime();

void BM_RtosEventPingPong(benchmark::State &state)
{
	ping_pong<RtosEventSignal>(state);
	zercam::bench::compare_to(state, "BM_CondVarPingPong/real_time");
}
BENCHMARK(BM_RtosEventPingPong)->UseRealTime();

} // namespace
