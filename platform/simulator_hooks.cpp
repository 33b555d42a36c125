/*
 * Keeps the process's single hooks pointer; the release store and acquire load let other threads
 * see the table's earlier writes.
 */
#include "platform/simulator_hooks.h"

#include <atomic>

namespace plat {

namespace {

std::atomic<const SimulatorHooks *> attached{nullptr};

} // namespace

void attach_simulator(const SimulatorHooks *hooks)
{
	attached.store(hooks, std::memory_order_release);
}

const SimulatorHooks *simulator_hooks()
{
	return attached.load(std::memory_order_acquire);
}

} // namespace plat
