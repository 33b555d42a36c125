// The ISP record's life: VOV_ISP_Open and VOV_ISP_Close.
#include "src/vov/isp/isp_device.h"

#include <fcntl.h>

#include <cstring>
#include <new>

#include "platform/process_long.h"
#include "platform/video_requests.h"
#include "src/vov/core/vbm/vbm_pipeline.h"
#include "vov_vbm.h"

namespace vov::isp {

static_assert(sizeof(IspSensorRecord) == sizeof(plat::video::IspSensorRecord));
static_assert(sizeof(FramePriv::ae_zone) >= sizeof(plat::video::AeZone),
              "a pool-0 frame holds the driver's whole AE-zone record");

namespace {

constexpr char kCorePath[] = "/dev/za-zov";

// The buffer manager asks for the AE zones of every pool-0 frame from the first Open on; without
// a record or with tuning off the answer is -1, as before.
void install_ae_zone_source()
{
	static std::once_flag once;
	std::call_once(once, [] {
		VbmPipeline pipeline = vbm_pipeline();
		pipeline.get_ae_zone = VOV_ISP_Tuning_GetAeZone;
		vbm_set_pipeline(pipeline);
	});
}

} // namespace

std::atomic<int32_t> gISPDayFlag{1};

IspState &isp_state()
{
	static plat::NeverDestroyed<IspState> state;
	return *state;
}

void DriverBufferFree::operator()(VOVAlloc *record) const
{
	if (record->vaddr)
		VOV_Free(record, record->vaddr);
	delete record;
}

} // namespace vov::isp

using namespace vov::isp;

int VOV_ISP_Open(void)
{
	IspState &state = isp_state();
	std::lock_guard order(state.switch_mutex);
	std::unique_lock lock(state.record_lock);
	if (state.gISPdev)
		return 0;
	std::unique_ptr<IspDev> dev(new (std::nothrow) IspDev);
	if (!dev) {
		ISP_LOG(VOV_LOG_ERROR, "Failed to alloc gISPdev!\n");
		return -1;
	}
	std::strncpy(dev->dev_path, kCorePath, sizeof dev->dev_path - 1);
	dev->fd.reset(plat::dev_open(dev->dev_path, O_RDWR | O_CLOEXEC));
	if (!dev->fd.valid()) {
		// The record goes with the failure, so a later Open tries the device again.
		ISP_LOG(VOV_LOG_ERROR, "Cannot open %s\n", dev->dev_path);
		return -1;
	}
	dev->state = 1;
	state.gISPdev = std::move(dev);
	install_ae_zone_source();
	ISP_LOG(VOV_LOG_DEBUG, "~~~~~~ %s[%d] ~~~~~~~\n", __func__, __LINE__);
	return 0;
}

namespace {

bool sensor_running(IspDev &dev)
{
	if (dev.state <= 1)
		return false;
	ISP_LOG_AS("VOV_ISP_Close", VOV_LOG_ERROR,
	           "Failed to close, because sensor has been deleted!");
	return true;
}

} // namespace

int VOV_ISP_Close(void)
{
	IspState &state = isp_state();
	std::lock_guard order(state.switch_mutex);
	std::unique_lock lock(state.record_lock);
	if (!state.gISPdev)
		return 0;
	if (sensor_running(*state.gISPdev))
		return -1;
	if (state.gISPdev->tuning) {
		// Tuning goes first, so the daemon never reads a freed record. The daemon's jobs
		// wait for the shared lock, so it stops without the lock held.
		lock.unlock();
		stop_tuning_daemon();
		lock.lock();
		release_tuning(*state.gISPdev);
		if (sensor_running(*state.gISPdev))
			return -1;
	}
	state.gISPdev.reset();
	return 0;
}
