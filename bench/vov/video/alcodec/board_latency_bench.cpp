// From a core manager's start to the end-of-stage handler on the board's interrupt thread, with an
// immediate zero-work core behind "/dev/zvpu": the hand-offs a picture step costs beside the
// encoding itself. Baseline: a two-thread eventfd ping-pong, the least a round trip through a peer
// thread and the kernel costs.
#include <benchmark/benchmark.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>

#include "bench/support/baseline.h"
#include "bench/vov/video/alcodec/encoder_bench.h"
#include "platform/stoppable_thread.h"
#include "src/vov/video/alcodec/lib_fpga/board.h"
#include "src/vov/video/alcodec/lib_fpga/board_mips.h"
#include "src/vov/video/alcodec/lib_scheduler_enc/core_manager.h"

namespace {

using zercam::bench::EncoderBench;
using zercam::bench::require;

constexpr uint32_t kLastSlice = 1u << 31;

void BM_EventfdPingPong(benchmark::State &state)
{
	int ping = eventfd(0, EFD_CLOEXEC);
	int pong = eventfd(0, EFD_CLOEXEC);
	if (!require(state, ping >= 0 && pong >= 0, "eventfd"))
		return;
	plat::StoppableThread peer;
	peer.start("pong", [&](plat::StoppableThread &) {
		eventfd_t value;
		while (eventfd_read(ping, &value) == 0 && value == 1)
			eventfd_write(pong, 1);
	});
	for (auto _ : state) {
		eventfd_t value = 0;
		if (!require(state, eventfd_write(ping, 1) == 0, "ping"))
			break;
		if (!require(state, eventfd_read(pong, &value) == 0 && value == 1, "pong"))
			break;
	}
	// Any value but 1 ends the peer.
	eventfd_write(ping, 2);
	peer.stop();
	close(ping);
	close(pong);
}
BENCHMARK(BM_EventfdPingPong)->UseRealTime();

// The handler's signal to the starting thread, as the scheduler's callers are woken.
class EndSignal {
public:
	void post()
	{
		{
			std::lock_guard lock(mutex_);
			posted_ = true;
		}
		wake_.notify_one();
	}
	bool wait()
	{
		std::unique_lock lock(mutex_);
		bool posted =
		        wake_.wait_for(lock, std::chrono::seconds(10), [this] { return posted_; });
		posted_ = false;
		return posted;
	}

private:
	std::mutex mutex_;
	std::condition_variable wake_;
	bool posted_ = false;
};

void BM_StartToHandler(benchmark::State &state)
{
	EncoderBench bench(zercam::bench::unlogged());
	TAllocator *allocator = createDmaAllocator("/dev/zvpu");
	AL_HANDLE list = allocator->vtable->pfnAlloc(allocator, 512);
	TIpCtrl *board = AL_Board_Create("/dev/zvpu");
	AL_Mutex regs = Rtos_CreateMutex();
	if (!require(state, list && board && regs, "board, mutex and command list"))
		return;
	uint8_t *virt = allocator->vtable->pfnGetVirtualAddr(allocator, list);
	uint32_t phys = allocator->vtable->pfnGetPhysicalAddr(allocator, list);
	std::memset(virt, 0, 512);
	std::memcpy(virt, &kLastSlice, sizeof kLastSlice);

	EndSignal ended;
	TCoreManager manager = {};
	TCoreManagerCallBack callback = {[](void *user, int, int slot) {
		                                 if (slot == 0)
			                                 static_cast<EndSignal *>(user)->post();
	                                 },
	                                 &ended};
	AL_CoreManager_InitEnc(&manager, callback, board, 0, regs);
	AL_CoreManager_ClockOn(&manager);
	AL_CoreManager_EnableEnc1Int(&manager);
	for (auto _ : state) {
		StartEncodeWithCommandList(&manager, phys, virt, 0);
		if (!require(state, ended.wait(), "end of stage"))
			break;
	}
	AL_CoreManager_Deinit(&manager);
	AL_Board_Destroy(board);
	Rtos_DeleteMutex(regs);
	allocator->vtable->pfnFree(allocator, list);
	// A list the core read wrongly (another memory, no last slice) is a violation.
	require(state, bench.device().violations().empty(), "jobs without violations");
	zercam::bench::compare_to(state, "BM_EventfdPingPong/real_time");
}
BENCHMARK(BM_StartToHandler)->UseRealTime();

} // namespace
