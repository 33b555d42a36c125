// Cost of holding a frame: a lock/unlock pair of the video buffer manager by record, by virtual
// and by physical address, for the first and the last of the 30 frame volumes, against a bare
// mutex-protected counter. The producer takes frames back through a callback that does nothing.
#include <benchmark/benchmark.h>

#include <mutex>

#include "bench/support/baseline.h"
#include "bench/support/bench_board.h"
#include "vov_vbm.h"

namespace {

int keep_frame(VBMFrame *, void *)
{
	return 0;
}

int no_frame(VBMFrame *, void *)
{
	return -1;
}

// One pool of 30 small frames on the benchmarks' private board.
class BenchPool {
public:
	BenchPool()
	{
		zercam::bench::ensure_board();
		VBMPoolConfig config{};
		config.fmt.fmt.pix.width = 64;
		config.fmt.fmt.pix.height = 64;
		config.fmt.fmt.pix.pixelformat = V4L2_PIX_FMT_NV12;
		config.nr_frames = VBM_MAX_VOLUMES;
		VBMInterface iface{no_frame, keep_frame};
		ready_ = VBMCreatePool(1, &config, &iface, nullptr) == 0;
	}

	VBMFrame *frame(int index) { return ready_ ? VBMGetFrameByIndex(1, index) : nullptr; }

private:
	bool ready_ = false;
};

BenchPool &pool()
{
	static BenchPool instance;
	return instance;
}

void BM_MutexCounter(benchmark::State &state)
{
	std::mutex mutex;
	int count = 0;
	for (auto _ : state) {
		{
			std::lock_guard lock(mutex);
			count++;
		}
		{
			std::lock_guard lock(mutex);
			count--;
		}
		benchmark::DoNotOptimize(count);
	}
	state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_MutexCounter);

enum Way { by_record, by_vaddr, by_paddr };

template <Way way>
void BM_LockUnlock(benchmark::State &state)
{
	VBMFrame *frame = pool().frame(static_cast<int>(state.range(0)));
	if (!zercam::bench::require(state, frame != nullptr, "pool"))
		return;
	uintptr_t vaddr = reinterpret_cast<uintptr_t>(frame->info.virAddr);
	uint32_t paddr = frame->info.phyAddr;
	for (auto _ : state) {
		int locked = way == by_record  ? VBMLockFrame(frame)
		             : way == by_vaddr ? VBMLockFrameByVaddr(vaddr)
		                               : VBMLockFrameByPaddr(paddr);
		int unlocked = way == by_record  ? VBMUnLockFrame(frame)
		               : way == by_vaddr ? VBMUnlockFrameByVaddr(vaddr)
		                                 : VBMUnlockFrameByPaddr(paddr);
		if (!zercam::bench::require(state, locked == 0 && unlocked == 0, "lock/unlock"))
			break;
	}
	state.SetItemsProcessed(state.iterations());
	zercam::bench::compare_to(state, "BM_MutexCounter");
}
BENCHMARK(BM_LockUnlock<by_record>)->Name("BM_LockUnlockByRecord")->Arg(0)->Arg(29);
BENCHMARK(BM_LockUnlock<by_vaddr>)->Name("BM_LockUnlockByVaddr")->Arg(0)->Arg(29);
BENCHMARK(BM_LockUnlock<by_paddr>)->Name("BM_LockUnlockByPaddr")->Arg(0)->Arg(29);

} // namespace
