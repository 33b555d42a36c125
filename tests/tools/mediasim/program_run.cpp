#include "tests/tools/mediasim/program_run.h"

#include <sched.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>

#include "tests/support/child_deadline.h"
#include "tests/support/target_program.h"
#include "tests/support/temp_root.h"
#include "vov_sync.h"
#include "zercam_sim.h"

namespace mediasim_test {

std::string read_all(int fd)
{
	std::string text;
	char buffer[512];
	ssize_t got;
	while ((got = read(fd, buffer, sizeof buffer)) > 0)
		text.append(buffer, static_cast<size_t>(got));
	return text;
}

std::string read_line(int fd)
{
	std::string line;
	char c;
	for (;;) {
		const ssize_t got = read(fd, &c, 1);
		if (got < 0 && errno == EINTR)
			continue;
		if (got != 1)
			break;
		line += c;
		if (c == '\n')
			break;
	}
	return line;
}

std::string file_text(const std::string &path)
{
	std::ifstream in(path, std::ios::binary);
	return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

Program start_child(const std::function<void()> &body)
{
	int out[2], err[2];
	if (pipe(out) != 0 || pipe(err) != 0)
		return {};
	pid_t child = fork();
	if (child == 0) {
		// A client process ended at its deadline takes the service with it, which would
		// otherwise hold the test's pipes open and its parent waiting.
		prctl(PR_SET_PDEATHSIG, SIGKILL);
		dup2(out[1], STDOUT_FILENO);
		dup2(err[1], STDERR_FILENO);
		body();
		_exit(127);
	}
	close(out[1]);
	close(err[1]);
	return {child, out[0], err[0]};
}

Program start_program(const std::vector<std::string> &args)
{
	zercam::test::TargetCommand command(MEDIASIM_PATH, args);
	return start_child([&] { execv(command.path(), command.argv()); });
}

Finished finish_program(Program program)
{
	Finished finished{-1, read_all(program.out), read_all(program.err)};
	close(program.out);
	close(program.err);
	int status = 0;
	if (waitpid(program.pid, &status, 0) == program.pid && WIFEXITED(status))
		finished.status = WEXITSTATUS(status);
	return finished;
}

void as_client_of(const ArgsFor &args, const ClientBody &body, std::chrono::seconds deadline)
{
	using zercam::test::holds;
	zercam::test::expect_child_succeeds_within(deadline, [&] {
		if (!holds(unshare(CLONE_NEWIPC) == 0, "no IPC namespace of its own"))
			return false;
		zercam::test::TempRoot root;
		std::vector<std::string> words = args(root.path());
		words.insert(words.begin(), {"--root", root.path()});
		Program program = start_program(words);
		// The service's log may come before its ready line.
		std::string ready, line;
		while (!(line = read_line(program.err)).empty() && line != "mediasim: READY\n")
			ready += line;
		if (!holds(line == "mediasim: READY\n", "mediasim did not say it is ready")) {
			kill(program.pid, SIGKILL);
			std::fprintf(stderr, "%s%s\n", ready.c_str(),
			             finish_program(program).err.c_str());
			return false;
		}
		// The client reaches the reserved memory the service names through the simulated
		// camera, and the system channel comes first, as the library's own start makes it.
		setenv("ZERCAM_SIM", "1", 1);
		const bool ok =
		        holds(zercam_sim_attach() == 0 && VOV_Sync_Client_Create() == 0 &&
		                      VOV_Sync_Client_ChannelCreate(0, 0, nullptr, nullptr) == 0,
		              "the client cannot start") &&
		        body(program.pid, root.path());
		VOV_Sync_Client_ChannelDestroy(0);
		VOV_Sync_Client_Destory();
		kill(program.pid, SIGTERM);
		const Finished finished = finish_program(program);
		// What the service saw tells a failed case's story.
		if (!ok)
			std::fprintf(stderr, "mediasim said:\n%s%s", finished.err.c_str(),
			             finished.out.c_str());
		return holds(finished.status == 0, "mediasim did not end well") && ok;
	});
}

} // namespace mediasim_test
