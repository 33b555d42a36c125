// Frames through a chain of 1 to 5 modules: the round trip of one frame (latency, with the p99 per
// hop) and a stream of frames kept 64 in flight (throughput, one frame per iteration), against a
// bare ping-pong of two threads over two semaphores, the least a hand-over between threads costs.
// Every C++ allocation is counted, and a frame that allocates fails its benchmark.
#include <benchmark/benchmark.h>
#include <semaphore.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <new>
#include <thread>
#include <vector>

#include "bench/support/baseline.h"
#include "bench/support/module_chain.h"

namespace {

std::atomic<long> g_allocations{0};

} // namespace

// The replacements pair malloc with free themselves; the compiler sees only the new and the free.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void *operator new(std::size_t size)
{
	g_allocations.fetch_add(1, std::memory_order_relaxed);
	if (void *block = std::malloc(size ? size : 1))
		return block;
	throw std::bad_alloc();
}

void operator delete(void *block) noexcept
{
	std::free(block);
}

void operator delete(void *block, std::size_t) noexcept
{
	std::free(block);
}
#pragma GCC diagnostic pop

namespace {

using zercam::bench::compare_to;
using zercam::bench::ModuleChain;
using zercam::bench::require;

constexpr int kStreamDepth = 64;

void BM_SemaphorePingPong(benchmark::State &state)
{
	sem_t ping, pong;
	sem_init(&ping, 0, 0);
	sem_init(&pong, 0, 0);
	std::atomic<bool> running{true};
	std::thread peer([&] {
		while (sem_wait(&ping) == 0 && running)
			sem_post(&pong);
	});
	for (auto _ : state) {
		if (!require(state, sem_post(&ping) == 0 && sem_wait(&pong) == 0, "ping-pong"))
			break;
	}
	running = false;
	sem_post(&ping);
	peer.join();
	sem_destroy(&ping);
	sem_destroy(&pong);
	state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_SemaphorePingPong)->UseRealTime();

void BM_ChainRoundTrip(benchmark::State &state)
{
	int hops = static_cast<int>(state.range(0));
	ModuleChain chain(hops);
	std::vector<int64_t> latencies;
	latencies.reserve(1 << 22);
	long allocations = g_allocations.load();
	for (auto _ : state) {
		auto start = std::chrono::steady_clock::now();
		if (!require(state, chain.send() == 0 && chain.wait() == 0, "round trip"))
			break;
		if (latencies.size() < latencies.capacity())
			latencies.push_back((std::chrono::steady_clock::now() - start).count());
	}
	require(state, g_allocations.load() == allocations, "no allocation per frame");
	if (!latencies.empty()) {
		auto p99 = latencies.begin() + static_cast<long>(latencies.size() * 99 / 100);
		std::nth_element(latencies.begin(), p99, latencies.end());
		// The producer's hand-over to the first module is a hop too.
		state.counters["p99_hop_ns"] = static_cast<double>(*p99) / (hops + 1);
	}
	state.SetItemsProcessed(state.iterations());
	compare_to(state, "BM_SemaphorePingPong/real_time");
}
BENCHMARK(BM_ChainRoundTrip)->DenseRange(1, 5)->UseRealTime();

void BM_ChainStream(benchmark::State &state)
{
	ModuleChain chain(static_cast<int>(state.range(0)));
	bool ok = true;
	for (int i = 0; i < kStreamDepth; i++)
		ok = ok && chain.send() == 0;
	long allocations = g_allocations.load();
	for (auto _ : state) {
		if (!require(state, ok && chain.wait() == 0 && chain.send() == 0, "stream"))
			break;
	}
	require(state, g_allocations.load() == allocations, "no allocation per frame");
	for (int i = 0; i < kStreamDepth; i++)
		chain.wait();
	state.SetItemsProcessed(state.iterations());
	compare_to(state, "BM_SemaphorePingPong/real_time");
}
BENCHMARK(BM_ChainStream)->DenseRange(1, 5)->UseRealTime();

} // namespace
