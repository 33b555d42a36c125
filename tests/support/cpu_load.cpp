/*
 * Starts the load program as a child in the constructor, then kills and reaps it in the
 * destructor.
 */
#include "tests/support/cpu_load.h"

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include "tests/support/target_program.h"

extern char **environ;

namespace zercam::test {

CpuLoad::CpuLoad(Session session)
{
	TargetCommand command(ZERCAM_CPU_LOAD_PATH);
	posix_spawnattr_t attributes;
	posix_spawnattr_init(&attributes);
	if (session == Session::own)
		posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID);
	if (posix_spawn(&pid_, command.path(), nullptr, &attributes, command.argv(), environ) != 0)
		pid_ = -1;
	posix_spawnattr_destroy(&attributes);
}

CpuLoad::~CpuLoad()
{
	// After a failed spawn pid_ is -1, and kill(-1, SIGKILL) would hit every process this one may
	// signal.
	if (pid_ <= 0)
		return;
	kill(pid_, SIGKILL);
	waitpid(pid_, nullptr, 0);
}

} // namespace zercam::test
