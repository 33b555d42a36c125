// The process-wide ISP record and the locks around it, shared by the ISP's source files and the
// tuning daemon.
//
// Locking: the record, its tuning cache and descriptors are created and dropped only under the
// record lock held exclusively (Open, Close and the tuning switch); every other function holds it
// shared while it uses them. The sensor operations also hold the sensor mutex, which serialises
// the sensor's state, its record and its buffers. The switch mutex keeps Open, Close and the tuning
// switch in one order while they stop the daemon outside the record lock, whose shared side the
// daemon's jobs wait for.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <shared_mutex>

#include "platform/unique_fd.h"
#include "vov_alloc.h"
#include "vov_isp.h"
#include "vov_log.h"

namespace vov::isp {

inline constexpr const char *kIspTag = "DID-ODI";
inline constexpr const char *kIspSource = "src/vov/isp/isp_tseries";

#define ISP_LOG_AS(func, level, ...)                                                               \
	vov_log_fun((level), VOV_Log_Get_Option(), VOV_LOG_OUT_LOGGER, vov::isp::kIspTag,          \
	            vov::isp::kIspSource, __LINE__, (func), __VA_ARGS__)
#define ISP_LOG(level, ...) ISP_LOG_AS(__func__, (level), __VA_ARGS__)

inline constexpr int32_t ISPDEV_STATE_RUN = 2;

// The last values sent to the driver. Family members and the daemon use it at once under the
// shared record lock, so every field is atomic.
struct IspTuningCache {
	std::atomic<uint32_t> anti_flicker{0};
	std::atomic<uint8_t> brightness{0};
	std::atomic<uint8_t> contrast{0};
	std::atomic<uint8_t> saturation{0};
	std::atomic<uint8_t> sharpness{0};
	std::atomic<uint32_t> fps_num{0};
	std::atomic<uint32_t> fps_den{0};
	std::atomic<uint32_t> bypass_control{0};
	std::atomic<uint32_t> control_165{0};
};

// A driver working buffer: the allocator's record, given back when dropped.
struct DriverBufferFree {
	void operator()(VOVAlloc *record) const;
};
using DriverBuffer = std::unique_ptr<VOVAlloc, DriverBufferFree>;

struct IspDev {
	char dev_path[32] = {};
	plat::UniqueFd fd;
	// 0 created, 1 open; +2 while the sensor streams. Written under the sensor mutex.
	int32_t state = 0;
	IspSensorRecord sensor = {};
	char tuning_path[32] = {};
	plat::UniqueFd tuning_fd;
	std::unique_ptr<IspTuningCache> tuning;
	plat::UniqueFd mem_fd;
	void *reg_window = nullptr;
	int32_t tuning_state = 0;
	DriverBuffer ncubuf;
	int32_t wdr_mode = 0;
	DriverBuffer wdrbuf;
};

struct IspState {
	std::shared_mutex record_lock;
	std::mutex sensor_mutex;
	std::mutex switch_mutex;
	// Serialises the running and custom mode setters with the daemon's move-state operations.
	std::mutex running_mode_lock;
	std::unique_ptr<IspDev> gISPdev;
};

IspState &isp_state();

// The daemon's jobs and the move-state operations take the running-mode lock through this.
inline std::mutex &isp_running_mode_lock()
{
	return isp_state().running_mode_lock;
}

// The record while tuning runs: the cache and tuning state a private row's step 1 and 2 test.
inline bool tuning_running(const IspDev *dev)
{
	return dev && dev->tuning && dev->tuning_state == ISPDEV_STATE_RUN;
}

// The encoder's day/night handling reads it: 1 after running mode 0 was set, else 0.
extern std::atomic<int32_t> gISPDayFlag;

// Tuning off for DEV under the exclusive record lock, after the daemon was stopped: frees the
// cache, closes the tuning device and the register window.
void release_tuning(IspDev &dev);
// Stops the tuning daemon; called without the record lock.
void stop_tuning_daemon();

} // namespace vov::isp
