#include "platform/system_control.h"

#include <csignal>
#include <unistd.h>

#include "platform/sim/init_process.h"

namespace plat {

void sync_filesystems()
{
#ifdef ZERCAM_HOST_BUILD
	sim::init_process().record_sync();
#else
	::sync();
#endif
}

int signal_init_process(int sig)
{
#ifdef ZERCAM_HOST_BUILD
	sim::init_process().record_signal(sig);
	return 0;
#else
	return ::kill(1, sig);
#endif
}

} // namespace plat
