// The mediasim program started from a test as the run script starts it: a child process whose
// standard output and error are read apart.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

namespace mediasim_test {

struct Program {
	pid_t pid = -1;
	int out = -1;
	int err = -1;
};

struct Finished {
	int status;
	std::string out;
	std::string err;
};

// BODY run in a child of this process with its standard output and error on pipes of their own;
// the child exits 127 if BODY returns. A pid of -1 when it could not be started.
Program start_child(const std::function<void()> &body);
// mediasim started with ARGS; a pid of -1 when it could not be.
Program start_program(const std::vector<std::string> &args);
// Reads both streams to their end and waits for PROGRAM; status -1 unless it exited.
Finished finish_program(Program program);

// Everything FD holds until its end.
std::string read_all(int fd);
// One line of FD, read as it comes; empty at the end of the stream.
std::string read_line(int fd);
// The bytes of the file at PATH; empty when there is none.
std::string file_text(const std::string &path);

// The options a case starts mediasim with, given the case's root, where they may write the files
// they name.
using ArgsFor = std::function<std::vector<std::string>(const std::string &root)>;
// What a case does as an SDK user of mediasim (process PID) under ROOT; false, after saying why on
// standard error, when something was not as it should be.
using ClientBody = std::function<bool(pid_t pid, const std::string &root)>;

// Runs BODY in a child with DEADLINE, its own IPC namespace and root, as a client of mediasim
// started there with the options ARGS gives (after --root), and expects both to end well.
void as_client_of(const ArgsFor &args, const ClientBody &body, std::chrono::seconds deadline);

} // namespace mediasim_test
