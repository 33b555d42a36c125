// Cost of the media core's per-frame system services, each against the same work done bare: the
// clock on its time base against the raw clock read; a register read through a kept mapping
// against a load from the same mapping; the one-off register access (open, map, read, unmap,
// close through the device seam) against those five system calls on the physical-memory file.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <sys/mman.h>
#include <unistd.h>

#include "bench/support/baseline.h"
#include "platform/device.h"
#include "platform/sim/phys_memory.h"
#include "vov_system_util.h"

namespace {

constexpr uint32_t kLineCounter = 0x13309888;
constexpr uint32_t kLineCount = 0x2d0;
constexpr uint32_t kPageMask = 4096 - 1;

// "/dev/mem" as the kernel's device behaves: a descriptor of the physical memory and a plain
// mapping of it. It keeps no event log, so the run measures the register access, not the
// simulator's bookkeeping.
class BareMemDevice : public plat::SimDevice {
public:
	int open(int) override { return plat::sim::open_phys_memory(); }
	void *mmap(void *addr, size_t length, int prot, int flags, int fd, off_t offset) override
	{
		return ::mmap(addr, length, prot, flags, fd, offset);
	}
};

// A private root for the simulated physical memory, with the line counter preset; removed at
// exit.
class BenchBoard {
public:
	BenchBoard()
	{
		std::string pattern =
		        (std::filesystem::temp_directory_path() / "zercam-bench-XXXXXX").string();
		if (mkdtemp(pattern.data()))
			root_ = pattern;
		setenv("ZERCAM_ROOT", root_.c_str(), 1);
		plat::register_device("/dev/mem", std::make_shared<BareMemDevice>());
		plat::sim::phys_write32(kLineCounter, kLineCount);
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
		if (!zercam::bench::require(state, clock_gettime(CLOCK_MONOTONIC_RAW, &now) == 0,
		                            "clock_gettime"))
			break;
		benchmark::DoNotOptimize(now);
	}
}
BENCHMARK(BM_RawClockRead);

void BM_SystemGettime(benchmark::State &state)
{
	for (auto _ : state) {
		uint64_t now = system_gettime(SYSTEM_CLOCK_MONOTONIC);
		if (!zercam::bench::require(state, now != UINT64_MAX, "system_gettime"))
			break;
		benchmark::DoNotOptimize(now);
	}
	zercam::bench::compare_to(state, "BM_RawClockRead");
}
BENCHMARK(BM_SystemGettime);

// A kept mapping of the line counter, unmapped when the benchmark ends.
class KeptMapping {
public:
	KeptMapping()
	{
		board();
		ok_ = get_mapped_addr(kLineCounter, 4, 0, &addr_, &map_, &length_) == 0;
	}
	~KeptMapping()
	{
		if (ok_)
			munmap(map_, static_cast<size_t>(length_));
	}
	bool ok() const { return ok_; }
	uintptr_t addr() const { return addr_; }

private:
	bool ok_ = false;
	uintptr_t addr_ = 0;
	void *map_ = nullptr;
	int length_ = 0;
};

void BM_LoadFromMapping(benchmark::State &state)
{
	KeptMapping mapping;
	if (!zercam::bench::require(state, mapping.ok(), "get_mapped_addr"))
		return;
	auto *word = reinterpret_cast<volatile const uint32_t *>(mapping.addr());
	for (auto _ : state)
		if (!zercam::bench::require(state, *word == kLineCount, "load from the mapping"))
			break;
}
BENCHMARK(BM_LoadFromMapping);

void BM_ReadMappedReg32(benchmark::State &state)
{
	KeptMapping mapping;
	if (!zercam::bench::require(state, mapping.ok(), "get_mapped_addr"))
		return;
	for (auto _ : state)
		if (!zercam::bench::require(state, read_mapped_reg32(mapping.addr()) == kLineCount,
		                            "read_mapped_reg32"))
			break;
	zercam::bench::compare_to(state, "BM_LoadFromMapping");
}
BENCHMARK(BM_ReadMappedReg32);

// What regrw does, as bare system calls on the physical-memory file.
void BM_BareRegisterAccess(benchmark::State &state)
{
	board();
	const off_t page = kLineCounter & ~kPageMask;
	for (auto _ : state) {
		int fd = plat::sim::open_phys_memory();
		void *map =
		        fd >= 0 ? mmap(nullptr, 4096, PROT_READ, MAP_SHARED, fd, page) : MAP_FAILED;
		uint32_t value = 0;
		if (map != MAP_FAILED) {
			value = *reinterpret_cast<volatile const uint32_t *>(
			        static_cast<const char *>(map) + (kLineCounter & kPageMask));
			munmap(map, 4096);
		}
		if (fd >= 0)
			close(fd);
		if (!zercam::bench::require(state, value == kLineCount, "bare register access"))
			break;
	}
}
BENCHMARK(BM_BareRegisterAccess);

void BM_Regrw(benchmark::State &state)
{
	board();
	for (auto _ : state) {
		uint32_t value = 0;
		if (!zercam::bench::require(
		            state, regrw(kLineCounter, &value, 0) == 0 && value == kLineCount,
		            "regrw"))
			break;
	}
	zercam::bench::compare_to(state, "BM_BareRegisterAccess");
}
BENCHMARK(BM_Regrw);

} // namespace
