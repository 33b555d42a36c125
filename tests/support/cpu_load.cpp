#include "tests/support/cpu_load.h"

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

extern char **environ;

namespace zercam::test {

CpuLoad::CpuLoad()
{
	char *argv[] = {const_cast<char *>(ZERCAM_CPU_LOAD_PATH), nullptr};
	if (posix_spawn(&pid_, ZERCAM_CPU_LOAD_PATH, nullptr, nullptr, argv, environ) != 0)
		pid_ = -1;
}

CpuLoad::~CpuLoad()
{
	if (pid_ <= 0)
		return;
	kill(pid_, SIGKILL);
	waitpid(pid_, nullptr, 0);
}

} // namespace zercam::test
