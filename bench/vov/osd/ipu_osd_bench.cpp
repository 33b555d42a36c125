// Cost of one composition job of two staged 256x256 BGRA pictures through the wrapper (staging
// allocation, copies, descriptor words, flushes, the run on a record-only unit) against memcpy of
// the same bytes into the same staging memory: the wrapper's own overhead on top of the copy it
// cannot avoid.
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "bench/support/baseline.h"
#include "src/vov/core/module/system_modules.h"
#include "src/vov/osd/ipu.h"
#include "src/vov/osd/osd_state.h"
#include "tests/support/osd_board.h"
#include "vov_log.h"

namespace {

using namespace vov::osd;

constexpr uint32_t kSide = 256;
constexpr size_t kPictureBytes = kSide * kSide * 4;

struct Rig {
	Rig() : first(kPictureBytes, 0x40), second(kPictureBytes, 0x80)
	{
		vov_log_set_level(VOV_LOG_FATAL);
		zercam::test::osd_board().ipu().set_record_only(true);
		started = vov::OSDInit() == 0;
		staging = reinterpret_cast<uint8_t *>(osd_state().osd_dev.vaddr);
	}
	std::vector<uint8_t> first, second;
	uint8_t *staging = nullptr;
	bool started;
};

Rig &rig()
{
	static Rig instance;
	return instance;
}

void BM_MemcpyStaged(benchmark::State &state)
{
	Rig &r = rig();
	if (!zercam::bench::require(state, r.started, "OSDInit"))
		return;
	for (auto _ : state) {
		std::memcpy(r.staging, r.first.data(), kPictureBytes);
		std::memcpy(r.staging + kPictureBytes, r.second.data(), kPictureBytes);
		benchmark::ClobberMemory();
	}
	state.SetBytesProcessed(int64_t(state.iterations()) * 2 * int64_t(kPictureBytes));
}
BENCHMARK(BM_MemcpyStaged);

void BM_IpuOsdTwoPictures(benchmark::State &state)
{
	Rig &r = rig();
	if (!zercam::bench::require(state, r.started, "OSDInit"))
		return;
	IpuOsdRequest req{};
	req.flags = 0x3;
	req.width = 1920;
	req.height = 1088;
	req.format = plat::video::kIpuFmtNv12;
	req.source = 0x2f00000;
	req.layers[0] = {plat::video::kIpuFmtBgra, 0xff, 0, 0, kSide, kSide, r.first.data(), 0, 0};
	req.layers[1] = {plat::video::kIpuFmtBgra, 0xff, 300, 0, kSide, kSide,
	                 r.second.data(),          0,    0};
	for (auto _ : state) {
		if (!zercam::bench::require(state, ipu_osd(&req) == 0, "ipu_osd"))
			break;
	}
	state.SetBytesProcessed(int64_t(state.iterations()) * 2 * int64_t(kPictureBytes));
	zercam::bench::compare_to(state, "BM_MemcpyStaged");
}
BENCHMARK(BM_IpuOsdTwoPictures);

} // namespace
