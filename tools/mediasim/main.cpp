// mediasim: the media service for whole-program runs. Serves until SIGTERM or SIGINT, then
// removes its IPC objects and prints its journal on standard output.
//
//   mediasim [--root DIR] [--key-file PATH] [--wall 0|2|3] [--late-ms N]
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <pthread.h>
#include <string>

#include "tools/mediasim/service.h"

namespace {

void usage()
{
	std::fprintf(
	        stderr,
	        "usage: mediasim [--root DIR] [--key-file PATH] [--wall 0|2|3] [--late-ms N]\n");
}

bool parse_args(int argc, char **argv, mediasim::Config &config)
{
	for (int i = 1; i < argc; i++) {
		std::string flag = argv[i];
		if (i + 1 >= argc)
			return false;
		std::string value = argv[++i];
		if (flag == "--root")
			setenv("ZERCAM_ROOT", value.c_str(), 1);
		else if (flag == "--key-file")
			config.key_file = value;
		else if (flag == "--wall")
			config.wall = std::atoi(value.c_str());
		else if (flag == "--late-ms")
			config.start_delay = std::chrono::milliseconds(std::atol(value.c_str()));
		else
			return false;
	}
	return true;
}

} // namespace

int main(int argc, char **argv)
{
	mediasim::Config config;
	if (!parse_args(argc, argv, config)) {
		usage();
		return 2;
	}
	// The signals are taken by sigwait below, never by a handler in another thread.
	sigset_t stop_signals;
	sigemptyset(&stop_signals);
	sigaddset(&stop_signals, SIGTERM);
	sigaddset(&stop_signals, SIGINT);
	pthread_sigmask(SIG_BLOCK, &stop_signals, nullptr);

	mediasim::Service service(config);
	if (!service.start()) {
		std::fprintf(stderr, "mediasim: cannot make the key file %s\n",
		             config.key_file.c_str());
		return 1;
	}
	int signal = 0;
	sigwait(&stop_signals, &signal);
	service.stop();
	service.journal().print(stdout);
	return 0;
}
