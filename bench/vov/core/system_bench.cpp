// Cost of the media core's per-frame system services: the clock on its time base against the raw
// clock read, and a register read through a kept mapping against a plain load, with the
// one-off register access (open, map, unmap, close) for scale.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <sys/mman.h>

#include "bench/support/baseline.h"
#include "platform/device.h"
#include "platform/sim/phys_memory_view.h"
#include "vov_system_util.h"

namespace {

constexpr uint32_t kLineCounter = 0x13309888;

// A private root for the simulated physical memory behind "/dev/mem", removed at exit.
class BenchBoard {
public:
	BenchBoard()
	{
		std::string pattern =
		        (std::filesystem::temp_directory_path() / "zercam-bench-XXXXXX").string();
		if (mkdtemp(pattern.data()))
			root_ = pattern;
		setenv("ZERCAM_ROOT", root_.c_str(), 1);
		plat::register_device("/dev/mem", plat::sim::PhysMemoryView::whole_space());
	}
	~BenchBoard()
	{
		std::error_code ec;
		std::filesystem::remove_all(root_, ec);
	}

private:
	std::string root_;
};

BenchBoard &board()
{
	static BenchBoard instance;
	return instance;
}

void BM_RawClockRead(benchmark::State &state)
{
	timespec now{};
	for (auto _ : state) {
		clock_gettime(CLOCK_MONOTONIC_RAW, &now);
		benchmark::DoNotOptimize(now);
	}
}
BENCHMARK(BM_RawClockRead);

void BM_SystemGettime(benchmark::State &state)
{
	for (auto _ : state)
		benchmark::DoNotOptimize(system_gettime(SYSTEM_CLOCK_MONOTONIC));
	zercam::bench::compare_to(state, "BM_RawClockRead");
}
BENCHMARK(BM_SystemGettime);

void BM_PlainLoad(benchmark::State &state)
{
	volatile uint32_t word = 0x12340000;
	for (auto _ : state)
		benchmark::DoNotOptimize(word);
}
BENCHMARK(BM_PlainLoad);

void BM_ReadMappedReg32(benchmark::State &state)
{
	board();
	uintptr_t addr = 0;
	void *map = nullptr;
	int length = 0;
	if (get_mapped_addr(kLineCounter, 32, 0, &addr, &map, &length) != 0) {
		state.SkipWithError("mapping failed");
		return;
	}
	for (auto _ : state)
		benchmark::DoNotOptimize(read_mapped_reg32(addr));
	munmap(map, static_cast<size_t>(length));
	zercam::bench::compare_to(state, "BM_PlainLoad");
}
BENCHMARK(BM_ReadMappedReg32);

void BM_RegisterReadPerAccess(benchmark::State &state)
{
	board();
	uint32_t value = 0;
	for (auto _ : state) {
		regrw(kLineCounter, &value, 0);
		benchmark::DoNotOptimize(value);
	}
	zercam::bench::compare_to(state, "BM_ReadMappedReg32");
}
BENCHMARK(BM_RegisterReadPerAccess);

} // namespace
