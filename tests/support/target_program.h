// Starting a program of this build from a test. On a cross build the tests run under the target's
// emulator, and a program they start goes through that emulator explicitly, so the machine needs
// no binfmt handler for it (the emulator is the build's own, compiled into the test support).
#pragma once

#include <initializer_list>
#include <string>
#include <vector>

namespace zercam::test {

// The words that start a target program under the emulator ahead of its own; none on the host.
const std::vector<std::string> &target_emulator();

// PROGRAM with ARGS as the words that start it, ready for exec: made before a fork, since the
// child of a threaded test may not allocate.
class TargetCommand {
public:
	explicit TargetCommand(const std::string &program,
	                       std::initializer_list<std::string> args = {});
	TargetCommand(const std::string &program, const std::vector<std::string> &args);
	TargetCommand(const TargetCommand &) = delete;
	TargetCommand &operator=(const TargetCommand &) = delete;

	// For execv, execve and posix_spawn (no PATH search: the first word is a full path).
	const char *path() const { return argv_.front(); }
	char *const *argv() const { return argv_.data(); }
	// For popen and system (words with spaces or shell characters are not quoted).
	std::string shell_line() const;

private:
	std::vector<std::string> words_;
	std::vector<char *> argv_;
};

} // namespace zercam::test
