// The one place where the simulated camera attaches to the seam. The seam calls these entry
// points and knows nothing else of the simulator; platform_sim fills them in when its
// plat::sim::register_simulator() runs, and the camera build has no simulator to attach.
#pragma once

namespace plat {

struct SimulatorHooks {
	// Registers the simulated camera's devices; runs once, at the first device access of a
	// process under ZERCAM_SIM=1.
	void (*install_devices)();
	// What a host build does in place of flushing file systems and signalling process 1.
	void (*sync_filesystems)();
	void (*signal_init_process)(int sig);
	// What a host build does in place of switching the thread NAME's scheduling.
	void (*set_thread_scheduling)(const char *name, int policy, int priority);
};

// Attaches HOOKS, which must live as long as the process. Call it before the first device access
// (a program's main does), so the devices stand behind their paths from the start.
void attach_simulator(const SimulatorHooks *hooks);

// The attached hooks, or null when no simulator is linked in.
const SimulatorHooks *simulator_hooks();

} // namespace plat
