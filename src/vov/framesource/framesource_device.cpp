// The module entries of the frame source and the device-wide state: the global device, the sensor
// rate and the frame-rate countdown.
#include <sys/mman.h>

#include <new>

#include "src/vov/core/module/system_modules.h"
#include "src/vov/core/vbm/vbm_pipeline.h"
#include "src/vov/framesource/framesource.h"
#include "src/vov/framesource/framesource_debug.h"
#include "src/vov/framesource/framesource_hooks.h"
#include "src/vov/video/scale/nv12_scale.h"
#include "vov_system_util.h"

namespace vov::fs {

namespace {

std::atomic<FrameSourceDev *> g_dev{nullptr};

} // namespace

FrameSourceDev *framesource_dev()
{
	return g_dev.load(std::memory_order_acquire);
}

FrameSourceDev *device_for(const char *func)
{
	FrameSourceDev *dev = framesource_dev();
	if (!dev)
		FS_LOG(VOV_LOG_ERROR,
		       "%s(): FrameSource is invalid,maybe system was not inited yet.\n", func);
	return dev;
}

FrameSourceDev *device_at(const char *func, int line)
{
	FrameSourceDev *dev = framesource_dev();
	if (!dev)
		FS_LOG(VOV_LOG_ERROR,
		       "%s(%d): FrameSource is invalid,maybe system was not inited yet.\n", func,
		       line);
	return dev;
}

FrameSourceDev *device_for(const char *func, int chn)
{
	if (!valid_channel(chn)) {
		FS_LOG(VOV_LOG_ERROR, "%s(): Invalid chnNum %d\n", func, chn);
		return nullptr;
	}
	return device_for(func);
}

FrameSourceChn *channel_of(const char *func, int chn)
{
	FrameSourceDev *dev = device_for(func, chn);
	return dev ? &dev->channels[chn] : nullptr;
}

} // namespace vov::fs

namespace vov {

int FrameSourceInit()
{
	using namespace fs;
	if (framesource_dev())
		return 0;
	Device *device = alloc_device("Framesource", sizeof(FrameSourceDev));
	if (!device) {
		VOV_LOG(VOV_LOG_ERROR, "alloc_framesource", "alloc_device() error\n");
		FS_LOG(VOV_LOG_ERROR, "Failed to alloc framesource!\n");
		return -1;
	}
	device->dev_id = DEVICE_ID_FRAMESOURCE;
	device->nr_groups = kChannels;
	// The channels' queues allocate as they are made: a shortage fails the start like the
	// device's own allocation.
	FrameSourceDev *dev = nullptr;
	try {
		dev = ::new (device_pri(device)) FrameSourceDev;
	} catch (const std::bad_alloc &) {
		free_device(device);
		FS_LOG(VOV_LOG_ERROR, "Failed to alloc framesource!\n");
		return -1;
	}
	dev->device = device;
	dev->usage = 1;
	dev->nv12_scale =
	        is_video_simd_enabled() ? vov::video::nv12_scale_vez : vov::video::nv12_scale;
	// The buffer manager takes a pool's memory from the memory pool bound to its channel.
	VbmPipeline pipeline = vbm_pipeline();
	pipeline.get_pool = [](unsigned pool_id) { return VOV_FrameSource_GetPool(pool_id); };
	vbm_set_pipeline(pipeline);
	g_dev.store(dev, std::memory_order_release);
	register_debug_functions();
	return 0;
}

int FrameSourceExit()
{
	using namespace fs;
	FrameSourceDev *dev = framesource_dev();
	if (!dev)
		return 0;
	if (dev->usage > 1) {
		FS_LOG(VOV_LOG_ERROR, "Failed to exit, because a Framechannel hasn't be destroy!");
		return -1;
	}
	unregister_debug_functions();
	g_dev.store(nullptr, std::memory_order_release);
	if (dev->line_map)
		munmap(dev->line_map, static_cast<size_t>(dev->line_map_length));
	Device *device = dev->device;
	dev->~FrameSourceDev();
	free_device(device);
	return 0;
}

} // namespace vov

int framesource_set_fps(uint32_t num, uint32_t den)
{
	vov::fs::FrameSourceDev *dev = vov::fs::framesource_dev();
	if (!dev)
		return -1;
	dev->fps_num = num;
	dev->fps_den = den;
	return 0;
}

int framesource_arm_fps_countdown()
{
	vov::fs::FrameSourceDev *dev = vov::fs::framesource_dev();
	if (!dev)
		return -1;
	uint32_t den = dev->fps_den;
	// Before the ISP control reports a rate there is nothing to count down.
	uint32_t per_channel = den ? dev->fps_num / den : 0;
	dev->fps_countdown =
	        static_cast<int32_t>(static_cast<uint32_t>(dev->phys_running.load()) * per_channel);
	return 0;
}
