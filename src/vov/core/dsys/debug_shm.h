// The debug channel: a POSIX shared-memory area and two named semaphores through which a
// debugging tool outside the program sends requests that a serving thread answers in place.
#pragma once

#include <string>

namespace vov {

using DebugShmCallback = int (*)(void *area, int size);

int shm_init();
int shm_deinit();
int shm_register_cb(DebugShmCallback callback);

// The channel with the registry's dispatcher: the "DSystem" entry of the module table.
int func_init();
int func_deinit();
int DSystemInit();
int DSystemExit();

// The names of the area and the semaphores as the channel opens them.
struct DebugShmNames {
	std::string shm;
	std::string to_server;
	std::string to_client;
};
DebugShmNames debug_shm_names();
// Appends SUFFIX to the names of channels opened from now on, so that tests running at the same
// time on one machine each have their own.
void debug_shm_set_name_suffix(const std::string &suffix);

} // namespace vov
