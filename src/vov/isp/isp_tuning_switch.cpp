// Tuning on and off: the tuning device, the cache of the values last sent, the ISP register window
// and the tuning daemon.
#include <fcntl.h>
#include <sys/mman.h>

#include <cstring>
#include <new>

#include "platform/video_requests.h"
#include "src/vov/isp/isp_tuning_daemon.h"
#include "src/vov/isp/isp_tuning_rules.h"

namespace vov::isp {

namespace {

using namespace plat::video;

constexpr char kTuningPath[] = "/dev/isp-m0";
constexpr char kMemPath[] = "/dev/mem";
// The ISP register block; mapped while tuning is on.
constexpr off_t kRegisterBase = 0x13380000;
constexpr size_t kRegisterLength = 0x1b000;

constexpr char kTotalGainJob[] = "update_total_gain";
constexpr char kContrastJob[] = "contrastjudge";
constexpr char kVideoDropJob[] = "videodrop";

// Best effort: tuning goes on without the window.
void map_register_window(IspDev &dev)
{
	int fd = plat::dev_open(kMemPath, O_RDWR | O_SYNC);
	dev.mem_fd.reset(fd);
	if (fd <= 0) {
		ISP_LOG_AS("VOV_ISP_EnableTuning", VOV_LOG_ERROR, "Failed to open %s\n", kMemPath);
		return;
	}
	void *window = plat::dev_mmap(nullptr, kRegisterLength, PROT_READ | PROT_WRITE, MAP_SHARED,
	                              fd, kRegisterBase);
	if (window == MAP_FAILED) {
		ISP_LOG_AS("VOV_ISP_EnableTuning", VOV_LOG_ERROR, "Failed to mmap isp base addr\n");
		return;
	}
	dev.reg_window = window;
}

// Steps 1 to 6 under the exclusive record lock: 1 switched on, 0 on already, -1 refused. The
// initial reads use the family's inner forms, as the lock is already held.
int open_tuning(IspDev *dev, char (&sensor_name)[32])
{
	if (!dev)
		return -1;
	if (dev->tuning)
		return 0;
	std::strncpy(dev->tuning_path, kTuningPath, sizeof dev->tuning_path - 1);
	dev->tuning_fd.reset(plat::dev_open(dev->tuning_path, O_RDWR | O_CLOEXEC));
	if (!dev->tuning_fd.valid()) {
		ISP_LOG_AS("VOV_ISP_EnableTuning", VOV_LOG_ERROR, "Cannot open %s\n",
		           dev->tuning_path);
		return -1;
	}
	dev->tuning.reset(new (std::nothrow) IspTuningCache);
	if (!dev->tuning) {
		dev->tuning_fd.reset();
		return -1;
	}
	dev->tuning_state = ISPDEV_STATE_RUN;
	map_register_window(*dev);
	read_sensor_fps(*dev, nullptr, nullptr);
	dev->tuning->contrast = gContrastValue.load();
	uint8_t byte = 0;
	stored_value_get(dev, &byte, gSharpnessValue, &IspTuningCache::sharpness);
	standard_get_byte(dev, &byte, kCidBrightness, &IspTuningCache::brightness);
	standard_get_byte(dev, &byte, kCidSaturation, &IspTuningCache::saturation);
	std::memcpy(sensor_name, dev->sensor.name, sizeof sensor_name);
	return 1;
}

void start_tuning_daemon(const char (&sensor_name)[32])
{
	isp_tuning_deamon_init();
	isp_tuning_deamon_func_add(kTotalGainJob, isp_tuning_func_update_total_gain);
	isp_tuning_deamon_func_add(kContrastJob, isp_tuning_func_contrast_judge);
	isp_tuning_deamon_func_add(kVideoDropJob, isp_tuning_func_video_drop);
	isp_tuning_deamon_write_mask();
	isp_tuning_load_move_params(sensor_name);
}

} // namespace

void stop_tuning_daemon()
{
	isp_tuning_deamon_func_del(kVideoDropJob, isp_tuning_func_video_drop);
	isp_tuning_deamon_func_del(kContrastJob, isp_tuning_func_contrast_judge);
	isp_tuning_deamon_func_del(kTotalGainJob, isp_tuning_func_update_total_gain);
	isp_tuning_deamon_deinit();
}

void release_tuning(IspDev &dev)
{
	if (dev.tuning) {
		dev.tuning.reset();
		dev.tuning_fd.reset();
	}
	if (dev.reg_window) {
		plat::dev_munmap(dev.reg_window, kRegisterLength);
		dev.reg_window = nullptr;
	}
	dev.mem_fd.reset();
	dev.tuning_state = 0;
}

} // namespace vov::isp

using namespace vov::isp;

int VOV_ISP_EnableTuning(void)
{
	IspState &state = isp_state();
	std::lock_guard order(state.switch_mutex);
	char sensor_name[32] = {};
	{
		std::unique_lock lock(state.record_lock);
		int opened = open_tuning(state.gISPdev.get(), sensor_name);
		if (opened <= 0)
			return opened;
	}
	// The daemon's jobs wait for the shared record lock, so it starts after the lock is let go.
	start_tuning_daemon(sensor_name);
	return 0;
}

int VOV_ISP_DisableTuning(void)
{
	IspState &state = isp_state();
	std::lock_guard order(state.switch_mutex);
	{
		std::shared_lock lock(state.record_lock);
		if (!state.gISPdev)
			return 0;
	}
	// The daemon stops first, without the lock its jobs wait for; only then do the cache and
	// the descriptors it reads go.
	stop_tuning_daemon();
	std::unique_lock lock(state.record_lock);
	if (state.gISPdev)
		release_tuning(*state.gISPdev);
	return 0;
}
