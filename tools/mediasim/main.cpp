// mediasim: the media service for whole-program runs. Says "mediasim: READY" on standard error
// once its queues exist, serves until SIGTERM or SIGINT, then removes its IPC objects and prints
// its journal on standard output (or leaves it in the journal file).
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <pthread.h>
#include <utility>

#include "platform/sim/simulator.h"
#include "tools/mediasim/media_handlers.h"
#include "tools/mediasim/pipeline_road.h"
#include "tools/mediasim/program_options.h"
#include "tools/mediasim/protocol.h"
#include "tools/mediasim/road_handlers.h"
#include "tools/mediasim/road_idle.h"
#include "tools/mediasim/service.h"

namespace {

// Queue creation takes no time of its own; this only bounds a wait that something went wrong in.
constexpr auto kQueueCreationWait = std::chrono::seconds(10);

// One line per code, as the journal writes it, so a reader of the journal can name its requests.
void print_codes()
{
	for (auto *info = mediasim::codes_begin(); info != mediasim::codes_end(); ++info)
		std::printf("0x%05x %.*s\n", info->code, static_cast<int>(info->name.size()),
		            info->name.data());
}

} // namespace

int main(int argc, char **argv)
{
	mediasim::Arguments args;
	if (!mediasim::parse_args(argc, argv, args)) {
		std::fputs(mediasim::kUsage, stderr);
		return 2;
	}
	if (args.help) {
		std::fputs(mediasim::kUsage, stdout);
		return 0;
	}
	if (args.list_codes) {
		print_codes();
		return 0;
	}
	// The signals are taken by sigwait below, never by a handler in another thread.
	sigset_t stop_signals;
	sigemptyset(&stop_signals);
	sigaddset(&stop_signals, SIGTERM);
	sigaddset(&stop_signals, SIGINT);
	pthread_sigmask(SIG_BLOCK, &stop_signals, nullptr);

	// The video road runs on the simulated camera in this process, sharing the root and the
	// physical memory with the client.
	std::optional<mediasim::PipelineRoad> road;
	if (args.pipeline) {
		setenv("ZERCAM_SIM", "1", 1);
		if (args.encoder)
			setenv("ZERCAM_SIM_ENCODER", args.encoder->c_str(), 1);
		plat::sim::register_simulator();
		road.emplace(mediasim::RoadConfig{});
		if (!road->start())
			return 1;
	}
	mediasim::MediaHandlers handlers(args.media);
	mediasim::RoadHandlers road_handlers;
	for (auto &file : args.streams)
		handlers.streams().set_units(file.type, std::move(file.units));
	mediasim::Service service(args.config);
	for (auto &planned : args.faults)
		service.faults().add(planned.code, planned.chn_type, std::move(planned.fault));
	if (args.journal_file &&
	    !service.journal().stream_to(*args.journal_file, args.journal_max)) {
		std::fprintf(stderr, "mediasim: cannot write the journal to %s\n",
		             args.journal_file->c_str());
		return 1;
	}
	handlers.install(service);
	std::optional<mediasim::RoadIdle> road_idle;
	if (road) {
		road_handlers.install(service);
		road_idle.emplace(*road).install(service);
	}
	if (!service.start()) {
		std::fprintf(stderr, "mediasim: %s\n", service.refusal().c_str());
		return 1;
	}
	// A client started before this line would find no queues.
	if (!service.wait_serving(args.config.start_delay + kQueueCreationWait)) {
		std::fprintf(stderr, "mediasim: cannot create the request queues\n");
		return 1;
	}
	std::fprintf(stderr, "mediasim: READY\n");
	int signal = 0;
	sigwait(&stop_signals, &signal);
	service.stop();
	if (!args.journal_file)
		service.journal().print(stdout);
	if (road)
		road_handlers.print_counters(stdout);
	return 0;
}
