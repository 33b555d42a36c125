#include "platform/system_control.h"

#include <cerrno>
#include <csignal>
#include <unistd.h>

#include "platform/simulator_hooks.h"

namespace plat {

void sync_filesystems()
{
#ifdef ZERCAM_HOST_BUILD
	if (const SimulatorHooks *hooks = simulator_hooks())
		hooks->sync_filesystems();
#else
	::sync();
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
