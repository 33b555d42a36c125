// Start-up and shut-down of the media system's module table.
#include "src/vov/system/system_module_table.h"

#include <time.h>

#include <mutex>

#include "platform/process_long.h"
#include "src/vov/core/dsys/debug_shm.h"
#include "src/vov/core/module/system_modules.h"
#include "src/vov/core/system_log.h"
#include "vov_system_util.h"

namespace vov {

namespace {

struct SystemState {
	std::mutex mutex;
	SysModuleEntry modules[kSysModules] = {
	        {"DSystem", DSystemInit, DSystemExit, 7},
	        {"FrameSource", FrameSourceInit, FrameSourceExit, 7},
	        {"IVS", IVSInit, IVSExit, 7},
	        {"OSD", OSDInit, OSDExit, 7},
	        {"Encoder", EncoderInit, EncoderExit, 7},
	        {"FB", FBInit, FBExit, 0x1000},
	};
	// Set once every init succeeded: a second start would create the devices twice, a second
	// exit would destroy them (and the OSD's semaphores) twice.
	bool started = false;
};

SystemState &state()
{
	static plat::NeverDestroyed<SystemState> instance;
	return *instance;
}

} // namespace

SysModuleEntry *sys_modules()
{
	return state().modules;
}

int system_init()
{
	std::lock_guard lock(state().mutex);
	VOV_LOG(VOV_LOG_DEBUG, kSystemTag, "%s()\n", "system_init");
	if (state().started) {
		VOV_LOG(VOV_LOG_WARN, kSystemTag, "%s(): the system is started already\n",
		        "system_init");
		return 0;
	}
	timespec now;
	if (clock_gettime(CLOCK_MONOTONIC_RAW, &now) != 0) {
		VOV_LOG(VOV_LOG_ERROR, kSystemTag, "Time init error\n");
		return -1;
	}
	// The identity registers are read once here, so later callers find them cached.
	get_cpu_id();
	SysModuleEntry *modules = state().modules;
	for (int i = 0; i < kSysModules; i++) {
		VOV_LOG(VOV_LOG_DEBUG, kSystemTag, "Calling %s\n", modules[i].name);
		int result = modules[i].init();
		if (result < 0) {
			VOV_LOG(VOV_LOG_ERROR, kSystemTag, "%s failed\n", modules[i].name);
			for (int started = i - 1; started >= 0; started--)
				modules[started].exit();
			return result;
		}
	}
	state().started = true;
	return 0;
}

int system_exit()
{
	std::lock_guard lock(state().mutex);
	VOV_LOG(VOV_LOG_DEBUG, kSystemTag, "%s\n", "system_exit");
	if (!state().started)
		return 0;
	for (const SysModuleEntry &module : state().modules) {
		VOV_LOG(VOV_LOG_DEBUG, kSystemTag, "Calling %s\n", module.name);
		module.exit();
	}
	state().started = false;
	return 0;
}

} // namespace vov
