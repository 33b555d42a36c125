// Cost of the allocator's two region managers driven directly: an allocate/free pair with 32
// blocks already live ahead of it, at three block sizes, against the same pattern on glibc malloc;
// and a random workload whose end state gives the fragmentation (largest block still available
// against all that is free).
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "bench/support/baseline.h"
#include "src/vov/core/alloc/buddy_manager.h"
#include "src/vov/core/alloc/continuous_manager.h"
#include "vov_log.h"

namespace {

constexpr int64_t kRegion = 64 << 20;
constexpr int kLiveAhead = 32;

// The region memory (the buddy manager keeps its tree in it), quiet logging for refused requests.
struct BenchRegion {
	BenchRegion() : bytes(std::aligned_alloc(4096, kRegion))
	{
		vov_log_set_level(VOV_LOG_FATAL);
	}
	~BenchRegion() { std::free(bytes); }
	uintptr_t base() const { return reinterpret_cast<uintptr_t>(bytes); }
	void *bytes;
};

BenchRegion &region()
{
	static BenchRegion instance;
	return instance;
}

// The three ways of getting a block: glibc malloc and the two managers over the region.
struct MallocSource {
	int init() { return 0; }
	uintptr_t alloc(int64_t size) { return reinterpret_cast<uintptr_t>(std::malloc(size)); }
	void free(uintptr_t addr) { std::free(reinterpret_cast<void *>(addr)); }
};

template <class Manager>
struct ManagerSource {
	int init() { return manager.init(region().base(), kRegion); }
	uintptr_t alloc(int64_t size) { return manager.alloc(size); }
	void free(uintptr_t addr) { manager.free(addr); }
	Manager manager;
};

template <class Source>
void BM_AllocFreePair(benchmark::State &state)
{
	auto source = std::make_unique<Source>();
	if (!zercam::bench::require(state, source->init() == 0, "init"))
		return;
	int64_t size = state.range(0);
	std::vector<uintptr_t> ahead;
	for (int i = 0; i < kLiveAhead; i++)
		ahead.push_back(source->alloc(4096));
	for (auto _ : state) {
		uintptr_t addr = source->alloc(size);
		if (!zercam::bench::require(state, addr != 0, "alloc"))
			break;
		benchmark::DoNotOptimize(addr);
		source->free(addr);
	}
	for (uintptr_t addr : ahead)
		source->free(addr);
	state.SetItemsProcessed(state.iterations());
}

template <class Source>
void BM_RandomWorkload(benchmark::State &state)
{
	double largest_kib = 0, free_kib = 0;
	for (auto _ : state) {
		state.PauseTiming();
		auto source = std::make_unique<Source>();
		bool started = source->init() == 0;
		state.ResumeTiming();
		if (!zercam::bench::require(state, started, "init"))
			break;
		std::mt19937 rng(7);
		std::vector<uintptr_t> live;
		for (int op = 0; op < 20000; op++) {
			if (!live.empty() && rng() % 100 < 45) {
				size_t at = rng() % live.size();
				source->free(live[at]);
				live[at] = live.back();
				live.pop_back();
				continue;
			}
			uintptr_t addr = source->alloc(1 + rng() % (rng() % 8 ? 65536 : 1 << 20));
			if (addr)
				live.push_back(addr);
		}
		state.PauseTiming();
		// The largest request that still succeeds, found by halving.
		int64_t low = 0, high = kRegion;
		while (low < high) {
			int64_t mid = (low + high + 1) / 2;
			uintptr_t probe = source->alloc(mid);
			if (probe) {
				source->free(probe);
				low = mid;
			} else {
				high = mid - 1;
			}
		}
		largest_kib = static_cast<double>(low) / 1024;
		if constexpr (std::is_same_v<Source, ManagerSource<vov::ContinuousManager>>)
			free_kib =
			        static_cast<double>(source->manager.blocks().totals().free) / 1024;
		for (uintptr_t addr : live)
			source->free(addr);
		state.ResumeTiming();
	}
	state.counters["largest_free_KiB"] = largest_kib;
	if (free_kib > 0)
		state.counters["free_KiB"] = free_kib;
}

using Continuous = ManagerSource<vov::ContinuousManager>;
using Buddy = ManagerSource<vov::BuddyManager>;

void BM_MallocPair(benchmark::State &state)
{
	BM_AllocFreePair<MallocSource>(state);
}
BENCHMARK(BM_MallocPair)->Arg(4096)->Arg(65536)->Arg(1 << 20);

void BM_ContinuousPair(benchmark::State &state)
{
	BM_AllocFreePair<Continuous>(state);
	zercam::bench::compare_to(state, "BM_MallocPair/" + std::to_string(state.range(0)));
}
BENCHMARK(BM_ContinuousPair)->Arg(4096)->Arg(65536)->Arg(1 << 20);

void BM_BuddyPair(benchmark::State &state)
{
	BM_AllocFreePair<Buddy>(state);
	zercam::bench::compare_to(state, "BM_MallocPair/" + std::to_string(state.range(0)));
}
BENCHMARK(BM_BuddyPair)->Arg(4096)->Arg(65536)->Arg(1 << 20);

void BM_MallocWorkload(benchmark::State &state)
{
	BM_RandomWorkload<MallocSource>(state);
}
BENCHMARK(BM_MallocWorkload)->Unit(benchmark::kMillisecond);

void BM_ContinuousWorkload(benchmark::State &state)
{
	BM_RandomWorkload<Continuous>(state);
	zercam::bench::compare_to(state, "BM_MallocWorkload");
}
BENCHMARK(BM_ContinuousWorkload)->Unit(benchmark::kMillisecond);

void BM_BuddyWorkload(benchmark::State &state)
{
	BM_RandomWorkload<Buddy>(state);
	zercam::bench::compare_to(state, "BM_MallocWorkload");
}
BENCHMARK(BM_BuddyWorkload)->Unit(benchmark::kMillisecond);

} // namespace
