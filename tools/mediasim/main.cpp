// mediasim: the media service for whole-program runs. Serves until SIGTERM or SIGINT, then
// removes its IPC objects and prints its journal on standard output.
//
//   mediasim [--root DIR] [--key-file PATH] [--wall 0|2|3] [--late-ms N] [--stream TYPE:FILE]...
//
// --stream serves the units of FILE (an Annex-B stream or a JPEG picture) on channel type TYPE.
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <pthread.h>
#include <string>
#include <vector>

#include "tools/mediasim/media_handlers.h"
#include "tools/mediasim/service.h"

namespace {

void usage()
{
	std::fprintf(
	        stderr,
	        "usage: mediasim [--root DIR] [--key-file PATH] [--wall 0|2|3] [--late-ms N]\n");
}

// "TYPE:FILE": the file's units served on channel type TYPE.
bool add_stream(const std::string &value, mediasim::MediaHandlers &handlers)
{
	auto colon = value.find(':');
	if (colon == std::string::npos)
		return false;
	unsigned type = static_cast<unsigned>(std::atoi(value.substr(0, colon).c_str()));
	std::ifstream in(value.substr(colon + 1), std::ios::binary);
	std::vector<unsigned char> file((std::istreambuf_iterator<char>(in)),
	                                std::istreambuf_iterator<char>());
	if (!in && !in.eof())
		return false;
	if (type >= mediasim::kChannelTypes || file.empty())
		return false;
	handlers.streams().set_units(type, mediasim::split_units(file));
	return true;
}

bool parse_args(int argc, char **argv, mediasim::Config &config, mediasim::MediaHandlers &handlers)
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
		else if (flag == "--stream") {
			if (!add_stream(value, handlers))
				return false;
		} else
			return false;
	}
	return true;
}

} // namespace

int main(int argc, char **argv)
{
	mediasim::Config config;
	mediasim::MediaHandlers handlers;
	if (!parse_args(argc, argv, config, handlers)) {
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
	handlers.install(service);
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
