#include "src/vov/video/alcodec/lib_fpga/device_pool.h"

#include <array>
#include <mutex>
#include <string>

#include "platform/process_long.h"
#include "src/vov/video/alcodec/lib_rtos/lib_rtos.h"

namespace {

struct PoolEntry {
	std::string path;
	int32_t ref_count = 0;
	int32_t fd = -1;
};

struct DevicePool {
	std::mutex mutex;
	std::array<PoolEntry, AL_DEVICE_POOL_SIZE> entries;
};

// Made on first use by whichever thread comes first, and kept to the end of the process: a board
// kept alive at exit still closes through it.
DevicePool &device_pool()
{
	static plat::NeverDestroyed<DevicePool> pool;
	return *pool;
}

} // namespace

extern "C" {

int DevicePool_Open(const char *pDeviceFile)
{
	if (!pDeviceFile)
		return -1;
	DevicePool &pool = device_pool();
	std::lock_guard lock(pool.mutex);
	for (PoolEntry &entry : pool.entries) {
		if (entry.ref_count > 0 && entry.path == pDeviceFile) {
			entry.ref_count++;
			return entry.fd;
		}
	}
	for (PoolEntry &entry : pool.entries) {
		if (entry.ref_count > 0)
			continue;
		int fd = Rtos_DriverOpen(pDeviceFile);
		if (fd < 0)
			return -1;
		entry = {pDeviceFile, 1, fd};
		return fd;
	}
	return -1;
}

int DevicePool_Close(int iFd)
{
	DevicePool &pool = device_pool();
	std::lock_guard lock(pool.mutex);
	for (PoolEntry &entry : pool.entries) {
		if (entry.ref_count <= 0 || entry.fd != iFd)
			continue;
		if (--entry.ref_count > 0)
			return 0;
		entry = {};
		return Rtos_DriverClose(iFd);
	}
	return -1;
}
}
