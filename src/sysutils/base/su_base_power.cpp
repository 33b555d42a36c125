// Suspend to memory and the synchronised hand-over to the init process.
#include "su_base.h"

#include <csignal>
#include <fcntl.h>
#include <mutex>

#include "platform/system_control.h"
#include "platform/unique_fd.h"
#include "src/sysutils/base/base_log.h"

namespace {

// Held for the whole suspend, so a second caller in this process writes its request only after the
// first has resumed or failed.
std::mutex g_suspend_mutex;

// Syncing comes first because init may take the system down on the signal. The result is 0
// whatever the two calls do.
int sync_and_signal_init(int sig)
{
	plat::sync_filesystems();
	plat::signal_init_process(sig);
	return 0;
}

} // namespace

extern "C" int SU_Base_SyncSignalUsr2(void)
{
	return sync_and_signal_init(SIGUSR2);
}

extern "C" int SU_Base_SyncSignalTerm(void)
{
	return sync_and_signal_init(SIGTERM);
}

extern "C" int SU_Base_Suspend(void)
{
	static const char kStatePath[] = "/sys/power/state";
	std::lock_guard lock(g_suspend_mutex);
	plat::UniqueFd fd(plat::dev_open(kStatePath, O_RDWR));
	if (!fd.valid()) {
		VOV_LOG(VOV_LOG_ERROR, sysutils::kBaseTag, "when open %s\n", kStatePath);
		return -1;
	}
	// Returns once the system has resumed.
	if (plat::dev_write(fd.get(), "mem", 3) < 3) {
		// Reached by an error and by a short write alike.
		VOV_LOG(VOV_LOG_ERROR, sysutils::kBaseTag, "Error when suspend\n");
		return -1;
	}
	return 0;
}
