// Cost of holding a frame: a lock/unlock pair of the video buffer manager by record, by virtual
// and by physical address, for the first and the last of the 30 frame volumes, against a bare
// mutex-protected counter. The producer takes frames back through a callback that does nothing.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>

#include "bench/support/baseline.h"
#include "platform/device.h"
#include "platform/sim/rmem_device.h"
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

// A private root with 16 MiB reserved behind "/dev/rmem", and one pool of 30 small frames.
class BenchPool {
public:
	BenchPool()
	{
		std::string pattern =
		        (std::filesystem::temp_directory_path() / "zercam-bench-XXXXXX").string();
		if (mkdtemp(pattern.data()))
			root_ = pattern;
		setenv("ZERCAM_ROOT", root_.c_str(), 1);
		std::filesystem::create_directories(root_ + "/proc");
		std::filesystem::create_directories(root_ + "/tmp");
		std::ofstream(root_ + "/proc/cmdline") << "rmem=16M@0x2f00000";
		plat::register_device("/dev/rmem", std::make_shared<plat::sim::RmemDevice>());
		VBMPoolConfig config{};
		config.fmt.fmt.pix.width = 64;
		config.fmt.fmt.pix.height = 64;
		config.fmt.fmt.pix.pixelformat = V4L2_PIX_FMT_NV12;
		config.nr_frames = VBM_MAX_VOLUMES;
		VBMInterface iface{no_frame, keep_frame};
		ready_ = VBMCreatePool(1, &config, &iface, nullptr) == 0;
	}
	~BenchPool()
	{
		std::error_code ec;
		std::filesystem::remove_all(root_, ec);
	}

	VBMFrame *frame(int index) { return ready_ ? VBMGetFrameByIndex(1, index) : nullptr; }

private:
	std::string root_;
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
