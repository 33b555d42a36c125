#include "platform/sim/simulator.h"

#include "platform/sim/default_devices.h"
#include "platform/sim/init_process.h"
#include "platform/simulator_hooks.h"
#include "zercam_sim.h"

namespace plat::sim {

namespace {

void record_sync()
{
	init_process().record_sync();
}

void record_signal(int sig)
{
	init_process().record_signal(sig);
}

void record_scheduling(const char *thread, int policy, int priority)
{
	init_process().record_scheduling(thread, policy, priority);
}

constexpr SimulatorHooks kHooks = {install_default_devices, record_sync, record_signal,
                                   record_scheduling};

} // namespace

void register_simulator()
{
	attach_simulator(&kHooks);
}

} // namespace plat::sim

// The hooks are a constant table, so attaching again stores the same pointer.
extern "C" int zercam_sim_attach(void)
{
	plat::sim::register_simulator();
	return 0;
}
