// The encoder scheduler's cost per picture: three 1080p channels (AVC, HEVC, AVC) on one immediate
// zero-work core taking pictures in turn, each queued, prepared, launched, ended and delivered to
// its channel's owner, who hands its stream buffer back. The process's CPU time is measured, since
// the work spreads over the caller, the board's interrupt thread and the device's worker. Baseline:
// the bare start-to-handler round trip of one core manager (BM_StartToHandler) of the same run, the
// hand-offs every picture costs beside the channel manager's own work.
#include <benchmark/benchmark.h>

#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <vector>

#include "bench/support/baseline.h"
#include "bench/vov/video/alcodec/encoder_bench.h"
#include "src/vov/video/alcodec/lib_common/allocator_default.h"
#include "src/vov/video/alcodec/lib_common_enc/settings.h"
#include "src/vov/video/alcodec/lib_fpga/board.h"
#include "src/vov/video/alcodec/lib_fpga/board_mips.h"
#include "src/vov/video/alcodec/lib_scheduler_enc/scheduler.h"

namespace {

using zercam::bench::EncoderBench;
using zercam::bench::require;

constexpr uint32_t kClock = 800000000;
constexpr uint16_t kWidth = 1920;
constexpr uint16_t kHeight = 1080;
constexpr uint32_t kStreamBytes = 949248;

struct Block {
	TAllocator *allocator;
	AL_HANDLE handle;
	uint8_t *virt() const { return allocator->vtable->pfnGetVirtualAddr(allocator, handle); }
	uint32_t phys() const { return allocator->vtable->pfnGetPhysicalAddr(allocator, handle); }
};

TEncChanParam param_for(AL_EProfile profile)
{
	TEncSettings settings;
	AL_Settings_SetDefaults(&settings);
	TEncChanParam &ch = settings.tChParam[0];
	ch.eProfile = profile;
	ch.uEncWidth = ch.uSrcWidth = kWidth;
	ch.uEncHeight = ch.uSrcHeight = kHeight;
	AL_Settings_SetDefaultParam(&settings);
	// POC LSBs of 10 bits, temporal MVP; AVC frame numbers of 8 bits and deblocking control.
	bool avc = AL_GET_CODEC(profile) == AL_CODEC_AVC;
	ch.uSpsParam = 0x100000 | 9 | (avc ? 4 << 4 : 0);
	ch.uPpsParam = avc ? 4 : 1 | 1 << 12;
	return ch;
}

// Counts the pictures delivered and wakes the feeding thread.
class Delivered {
public:
	static void on_end(void *user, uint8_t channel, const TEncPicStatus *status, uintptr_t tag1,
	                   uintptr_t)
	{
		auto *self = static_cast<Delivered *>(user);
		std::lock_guard lock(self->mutex_);
		self->done_.push_back({channel, tag1, status && status->eErrorCode == 0});
		self->wake_.notify_one();
	}
	struct Done {
		uint8_t channel;
		uintptr_t tag;
		bool ok;
	};
	bool wait(size_t count, std::vector<Done> &out)
	{
		std::unique_lock lock(mutex_);
		bool got = wake_.wait_for(lock, std::chrono::seconds(10),
		                          [&] { return done_.size() >= count; });
		out.swap(done_);
		done_.clear();
		return got;
	}

private:
	std::mutex mutex_;
	std::condition_variable wake_;
	std::vector<Done> done_;
};

void BM_SchedulerPicture(benchmark::State &state)
{
	EncoderBench bench(zercam::bench::unlogged());
	TAllocator *dma = createDmaAllocator("/dev/zvpu");
	TIpCtrl *board = AL_Board_Create("/dev/zvpu");
	TSchedulerEnc sched{};
	if (!require(state,
	             board && AL_SchedulerEnc_Init(&sched, AL_GetDefaultAllocator(), dma, board, 1,
	                                           kClock) == 0,
	             "scheduler"))
		return;
	Delivered delivered;
	std::vector<Block> blocks;
	auto alloc = [&](uint32_t size) {
		blocks.push_back({dma, dma->vtable->pfnAlloc(dma, size)});
		return blocks.back();
	};
	std::vector<uint8_t> ids;
	std::vector<std::vector<Block>> streams;
	Block source = alloc(uint32_t(kWidth) * kHeight * 2);
	bool ok = source.handle != nullptr;
	for (AL_EProfile profile :
	     {AL_PROFILE_AVC_HIGH, AL_PROFILE_HEVC_MAIN, AL_PROFILE_AVC_HIGH}) {
		TEncChanParam param = param_for(profile);
		uint32_t error = 0;
		uint8_t id = AL_SchedulerEnc_CreateChannel2(
		        &sched, &param, nullptr, Delivered::on_end, &delivered, &error, dma);
		ok = ok && id != AL_SCHEDULER_NO_CHANNEL;
		if (!ok)
			break;
		ids.push_back(id);
		TBufferRequirements req{};
		AL_SchedulerEnc_GetBufferRequirements(&req, &sched, id);
		for (uint32_t i = 0; i < req.uNumRef && ok; i++) {
			Block b = alloc(req.uRefSize);
			ok = b.handle != nullptr;
			if (ok)
				AL_SchedulerEnc_PutRefBuffer(&sched, id, b.phys(), b.virt(),
				                             req.uRefSize, 0, 0, 0);
		}
		for (uint32_t i = 0; i < req.uNumInterm && ok; i++) {
			Block b = alloc(req.uIntermSize);
			ok = b.handle &&
			     AL_SchedulerEnc_PutIntermBuffer(&sched, id, b.phys(), b.virt());
		}
		Block s = alloc(kStreamBytes);
		ok = ok && s.handle;
		streams.push_back({s});
	}
	auto put_stream = [&](size_t i) {
		const Block &s = streams[i][0];
		return AL_SchedulerEnc_PutStreamBuffer(&sched, ids[i], s.phys(), s.virt(),
		                                       kStreamBytes, 512, i, 0, nullptr);
	};
	for (size_t i = 0; i < ids.size() && ok; i++)
		ok = put_stream(i);
	TSrcBufAddrs addrs{};
	addrs.uPhysAddrY = source.phys();
	addrs.uPhysAddrUV = source.phys() + uint32_t(kWidth) * kHeight;
	addrs.uPitchY = kWidth;
	TEncRequestInfo request{};
	std::vector<Delivered::Done> done;
	uint32_t picture = 0;
	if (require(state, ok, "channels and their buffers")) {
		for (auto _ : state) {
			// One picture per iteration, the channels in turn.
			size_t i = picture % ids.size();
			TEncFrameInfo info{};
			info.uUserWord = picture++;
			if (!require(state,
			             AL_SchedulerEnc_EncodeOneFrame(&sched, ids[i], &info, &request,
			                                            &addrs),
			             "picture queued"))
				break;
			if (!require(state, delivered.wait(1, done), "picture delivered"))
				break;
			bool clean = done.size() == 1 && done[0].ok && done[0].channel == ids[i];
			if (!require(state, clean && put_stream(i),
			             "clean picture, buffer handed back"))
				break;
		}
	}
	for (uint8_t id : ids)
		AL_SchedulerEnc_DestroyChannel(&sched, id, nullptr, nullptr);
	AL_SchedulerEnc_Deinit(&sched);
	AL_Board_Destroy(board);
	for (const Block &b : blocks)
		dma->vtable->pfnFree(dma, b.handle);
	require(state, bench.device().violations().empty(), "jobs without violations");
	zercam::bench::compare_to(state, "BM_StartToHandler/real_time");
}
BENCHMARK(BM_SchedulerPicture)->UseRealTime()->MeasureProcessCPUTime();

} // namespace
