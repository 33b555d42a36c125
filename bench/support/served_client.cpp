#include "bench/support/served_client.h"

#include <csignal>
#include <cstdint>
#include <fstream>
#include <sys/wait.h>
#include <unistd.h>

#include "bench/support/baseline.h"
#include "tools/mediasim/service.h"
#include "vov_sync.h"

namespace zercam::bench {

namespace {

constexpr int kSystem = 0;
constexpr int kFrames = 4;

[[noreturn]] void serve(const mediasim::MediaOptions &options)
{
	pin_to_run_cpu();
	sigset_t stop;
	sigemptyset(&stop);
	sigaddset(&stop, SIGTERM);
	pthread_sigmask(SIG_BLOCK, &stop, nullptr);
	mediasim::MediaHandlers handlers(options);
	mediasim::Service service;
	// A journal kept in memory would grow through the run, and one written out costs the
	// service a formatted line per request: either way the figure would be the stand-in's, not
	// the library's.
	service.journal().count_only();
	handlers.install(service);
	if (!service.start())
		_exit(1);
	int signal = 0;
	sigwait(&stop, &signal);
	service.stop();
	_exit(0);
}

} // namespace

ServedClient::ServedClient(const mediasim::MediaOptions &options)
{
	root_ = std::filesystem::temp_directory_path() /
	        ("zercam-bench-" + std::to_string(getpid()));
	// The key file exists before either side makes its keys from it.
	std::filesystem::create_directories(root_ / "etc/init.d");
	std::ofstream(root_ / "etc/init.d/rcS") << "#!/bin/sh\n";
	setenv("ZERCAM_ROOT", root_.c_str(), 1);
	child_ = fork();
	if (child_ == 0)
		serve(options);
	ready_ = child_ > 0 && VOV_Sync_Client_Create() == 0 &&
	         VOV_Sync_Client_ChannelCreate(kSystem, kSystem, nullptr, nullptr) == 0 &&
	         VOV_Sync_Client_ChannelCreate(kFrames, kFrames, nullptr, nullptr) == 0;
}

ServedClient::~ServedClient()
{
	VOV_Sync_Client_ChannelDestroy(kFrames);
	VOV_Sync_Client_ChannelDestroy(kSystem);
	VOV_Sync_Client_Destory();
	if (child_ > 0) {
		kill(child_, SIGTERM);
		waitpid(child_, nullptr, 0);
	}
	std::filesystem::remove_all(root_);
}

} // namespace zercam::bench
