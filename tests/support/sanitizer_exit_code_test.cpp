// A test expecting a started program's exit 1 must fail when the program's exit 1 comes after a
// sanitizer's report: the environment every test has (cmake/Zercam.cmake) gives the sanitizers an
// exit code of their own, and a started program inherits it, as the tests' children all do.
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

extern char **environ;

namespace {

struct Ended {
	int status = -1;
	std::string errors;
};

// Runs PROGRAM with the test's own environment and keeps its standard error.
Ended run(const char *program)
{
	Ended ended;
	int errors[2];
	if (pipe2(errors, O_CLOEXEC) != 0)
		return ended;
	posix_spawn_file_actions_t actions;
	posix_spawn_file_actions_init(&actions);
	posix_spawn_file_actions_adddup2(&actions, errors[1], STDERR_FILENO);
	char *argv[] = {const_cast<char *>(program), nullptr};
	pid_t pid = -1;
	const bool started = posix_spawn(&pid, program, &actions, nullptr, argv, environ) == 0;
	posix_spawn_file_actions_destroy(&actions);
	close(errors[1]);
	char chunk[4096];
	for (ssize_t n; (n = read(errors[0], chunk, sizeof chunk)) > 0;)
		ended.errors.append(chunk, size_t(n));
	close(errors[0]);
	if (started && waitpid(pid, &ended.status, 0) != pid)
		ended.status = -1;
	return ended;
}

TEST(SanitizerExitCode, ReportInAStartedProgramIsNotItsFailureExit)
{
	// By hand, outside CTest, the sanitizers keep their default, the program's own 1.
	const char *options = std::getenv("ASAN_OPTIONS");
	if (options == nullptr || std::strstr(options, "exitcode=") == nullptr)
		GTEST_SKIP() << "no sanitizer exit code in the environment: run it through CTest";
	const Ended ended = run(ZERCAM_FREED_READ_THEN_FAIL);
	ASSERT_TRUE(WIFEXITED(ended.status)) << ended.status << "\n" << ended.errors;
	EXPECT_EQ(WEXITSTATUS(ended.status), ZERCAM_SANITIZER_EXIT_CODE) << ended.errors;
	EXPECT_THAT(ended.errors, testing::HasSubstr("heap-use-after-free"));
}

} // namespace
