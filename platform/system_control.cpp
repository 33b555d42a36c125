/*
 * Picks at compile time between the real system call and the simulator's hook for each action,
 * looking the hooks up afresh on every call.
 */
#include "platform/system_control.h"

#include <cerrno>
#include <pthread.h>
#include <sched.h>
#include <unistd.h>

#include <csignal>

#include "platform/simulator_hooks.h"

namespace plat {

void sync_filesystems()
{
#ifdef ZERCAM_HOST_BUILD
	// Without a simulator the flush silently does nothing, as there is no result to report.
	if (const SimulatorHooks *hooks = simulator_hooks())
		hooks->sync_filesystems();
#else
	::sync();
#endif
}

int set_thread_scheduling(int policy, int priority)
{
#ifdef ZERCAM_HOST_BUILD
	const SimulatorHooks *hooks = simulator_hooks();
	if (!hooks)
		return EPERM;
	// Sixteen bytes hold the longest Linux thread name, 15 characters and its terminator.
	char name[16] = "";
	pthread_getname_np(pthread_self(), name, sizeof(name));
	hooks->set_thread_scheduling(name, policy, priority);
	return 0;
#else
	sched_param param{};
	param.sched_priority = priority;
	// Returns the error number itself and leaves errno out of it, unlike kill below.
	return pthread_setschedparam(pthread_self(), policy, &param);
#endif
}

int signal_init_process(int sig)
{
#ifdef ZERCAM_HOST_BUILD
	// The host's own process 1 is never signalled: with no simulator to take the signal, the
	// request is refused.
	const SimulatorHooks *hooks = simulator_hooks();
	if (!hooks) {
		errno = EPERM;
		return -1;
	}
	hooks->signal_init_process(sig);
	return 0;
#else
	return ::kill(1, sig);
#endif
}

} // namespace plat
