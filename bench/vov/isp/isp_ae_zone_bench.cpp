// The AE-zone statistics the buffer manager asks for with every pool-0 frame:
// VOV_ISP_Tuning_GetAeZone (record lock, the private rule's tests, the request) against the bare
// private request to the same simulated tuning device for the same 900 bytes: the family's own cost
// on top of the request it cannot avoid.
#include <benchmark/benchmark.h>

#include <fcntl.h>

#include "bench/support/baseline.h"
#include "platform/device.h"
#include "platform/sim/video_devices.h"
#include "platform/unique_fd.h"
#include "platform/video_requests.h"
#include "vov_isp.h"
#include "vov_log.h"

namespace {

using namespace plat::video;

struct Rig {
	Rig()
	{
		vov_log_set_level(VOV_LOG_FATAL);
		devices = plat::sim::make_video_devices({plat::sim::ClockMode::stepped, 640, 360});
		plat::sim::register_video_devices(devices);
		started = VOV_ISP_Open() == 0 && VOV_ISP_EnableTuning() == 0;
		bare.reset(plat::dev_open("/dev/isp-m0", O_RDWR));
	}
	plat::sim::VideoDevices devices;
	plat::UniqueFd bare;
	AeZone zone{};
	bool started;
};

Rig &rig()
{
	static Rig instance;
	return instance;
}

void BM_BarePrivateRequest(benchmark::State &state)
{
	Rig &r = rig();
	if (!zercam::bench::require(state, r.bare.valid(), "open /dev/isp-m0"))
		return;
	for (auto _ : state) {
		IspTuningCtrl ctrl{kTuningGet, kTuningControlBase + kTuneAeZone,
		                   reinterpret_cast<uintptr_t>(&r.zone)};
		if (!zercam::bench::require(
		            state,
		            plat::dev_ioctl(r.bare.get(), VIDIOC_ISP_TUNING_CTRL, &ctrl) == 0,
		            "private request"))
			break;
		benchmark::ClobberMemory();
	}
}
BENCHMARK(BM_BarePrivateRequest);

void BM_GetAeZone(benchmark::State &state)
{
	Rig &r = rig();
	if (!zercam::bench::require(state, r.started, "ISP open and tuning"))
		return;
	for (auto _ : state) {
		if (!zercam::bench::require(state, VOV_ISP_Tuning_GetAeZone(&r.zone) == 0,
		                            "VOV_ISP_Tuning_GetAeZone"))
			break;
		benchmark::ClobberMemory();
	}
	zercam::bench::compare_to(state, "BM_BarePrivateRequest");
}
BENCHMARK(BM_GetAeZone);

} // namespace
