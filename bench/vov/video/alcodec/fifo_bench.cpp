// A pointer handed to a peer thread through one queue and handed back through another, as the
// codec API's output queues are fed by one thread and drained by another: the library's TFifo
// against a bounded queue under one std::mutex with two condition variables.
#include <benchmark/benchmark.h>

#include <cstdint>

#include "al_fifo.h"
#include "bench/support/baseline.h"
#include "bench/vov/video/alcodec/condvar_queue.h"
#include "platform/stoppable_thread.h"

namespace {

using zercam::bench::require;

constexpr uint32_t kForever = 0xFFFFFFFFu;
constexpr int32_t kCapacity = 4;

class LibraryQueue {
public:
	LibraryQueue() { ok_ = Fifo_Init(&fifo_, kCapacity); }
	~LibraryQueue() { Fifo_Deinit(&fifo_); }
	bool ok() const { return ok_; }
	bool push(void *elem) { return Fifo_Queue(&fifo_, elem, kForever); }
	void *pop() { return Fifo_Dequeue(&fifo_, kForever); }

private:
	TFifo fifo_{};
	bool ok_;
};

class BaselineQueue : public zercam::bench::CondVarQueue {
public:
	BaselineQueue() : zercam::bench::CondVarQueue(kCapacity) {}
	bool ok() const { return true; }
};

template <class Queue>
void ping_pong(benchmark::State &state)
{
	Queue ping, pong;
	if (!require(state, ping.ok() && pong.ok(), "init"))
		return;
	int token = 0;
	plat::StoppableThread peer;
	peer.start("bench-peer", [&](plat::StoppableThread &self) {
		for (void *elem = ping.pop(); elem && !self.stop_requested(); elem = ping.pop())
			pong.push(elem);
	});
	for (auto _ : state) {
		if (!require(state, ping.push(&token), "push"))
			break;
		if (!require(state, pong.pop() == &token, "pop"))
			break;
	}
	peer.request_stop();
	ping.push(&token);
	peer.stop();
}

void BM_CondVarQueuePingPong(benchmark::State &state)
{
	ping_pong<BaselineQueue>(state);
}
BENCHMARK(BM_CondVarQueuePingPong)->UseRealTime();

void BM_FifoPingPong(benchmark::State &state)
{
	ping_pong<LibraryQueue>(state);
	zercam::bench::compare_to(state, "BM_CondVarQueuePingPong/real_time");
}
BENCHMARK(BM_FifoPingPong)->UseRealTime();

} // namespace
