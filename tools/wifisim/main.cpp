// The relay stand-in as a process for whole-program runs. Prints "READY" once it listens, and its
// notes (receive buffer, upgrade reports, kernel drops) and, on request, its event log when
// SIGTERM or SIGINT stops it; --live-log prints each event as it happens instead.
#include <pthread.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <variant>

#include "tools/wifisim/event_line.h"
#include "tools/wifisim/options.h"
#include "tools/wifisim/wifisim.h"

namespace {

const auto kStarted = std::chrono::steady_clock::now();

void print_event(const wifisim::SimEvent &event)
{
	// One call per line, flushed at once: a reader of a pipe sees each event as it happens.
	printf("%s\n", wifisim::event_line(event, kStarted).c_str());
	fflush(stdout);
}

} // namespace

int main(int argc, char **argv)
{
	auto parsed = wifisim::parse_program_options(argc, argv);
	if (auto *why = std::get_if<std::string>(&parsed)) {
		fprintf(stderr, "wifisim: %s\n%s", why->c_str(), wifisim::program_usage().c_str());
		return 2;
	}
	auto &options = std::get<wifisim::ProgramOptions>(parsed);
	if (options.help) {
		fputs(wifisim::program_usage().c_str(), stdout);
		return 0;
	}
	if (options.live_log)
		options.sim.on_event = print_event;

	// Blocked before any thread starts, so only the wait below takes the stop signals.
	sigset_t stop_signals;
	sigemptyset(&stop_signals);
	sigaddset(&stop_signals, SIGTERM);
	sigaddset(&stop_signals, SIGINT);
	pthread_sigmask(SIG_BLOCK, &stop_signals, nullptr);

	wifisim::WifiSim sim(options.sim);
	for (auto &[command, reply] : options.overrides) {
		if (reply)
			sim.replies().set(command, *reply);
		else
			sim.replies().silence(command);
	}
	if (!sim.start()) {
		fprintf(stderr, "wifisim: cannot listen on 127.0.0.1:8822: %s\n", strerror(errno));
		return 1;
	}
	for (const auto &push : options.pushes)
		sim.push(push.code, push.payload, push.delay);
	printf("wifisim: receive buffer %d bytes\nREADY\n", sim.receive_buffer_size());
	fflush(stdout);

	int signal_number = 0;
	sigwait(&stop_signals, &signal_number);

	if (options.print_log) {
		const auto events = sim.events();
		for (const auto &event : events)
			printf("%s\n", wifisim::event_line(event, events.front().when).c_str());
	}
	for (const auto &note : sim.notes())
		printf("wifisim: %s\n", note.c_str());
	printf("wifisim: %zu datagrams received\n", sim.received().size());
	if (sim.counts_kernel_drops())
		printf("wifisim: %u datagrams dropped by the kernel at the socket\n",
		       sim.kernel_drops());
	else
		printf("wifisim: drops at the socket not counted on this system\n");
	return 0;
}
