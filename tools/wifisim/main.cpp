// The relay stand-in as a process for whole-program runs. Prints "READY" once it listens, and its
// notes (receive buffer, upgrade reports) and, on request, its event log when SIGTERM or SIGINT
// stops it.
#include <pthread.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "tools/wifisim/wifisim.h"

namespace {

void usage()
{
	fputs("usage: wifisim [--default-rcvbuf] [--upg-out FILE] [--print-log]\n"
	      "               [--reply CMD=CODE[:DELAY_MS[:PAYLOAD]]] [--silent CMD]\n"
	      "               [--push DELAY_MS:CODE:PAYLOAD]\n"
	      "CMD is a command name such as cmd_get_version; options may repeat.\n",
	      stderr);
	exit(2);
}

// Splits "a:b:rest" at the first COUNT colons; the last piece keeps any further colons.
std::vector<std::string> split_colons(const std::string &text, size_t count)
{
	std::vector<std::string> pieces;
	size_t start = 0;
	while (pieces.size() < count) {
		const size_t colon = text.find(':', start);
		if (colon == std::string::npos)
			break;
		pieces.push_back(text.substr(start, colon - start));
		start = colon + 1;
	}
	pieces.push_back(text.substr(start));
	return pieces;
}

int number(const std::string &text)
{
	char *end = nullptr;
	const long value = strtol(text.c_str(), &end, 10);
	if (text.empty() || *end != '\0')
		usage();
	return static_cast<int>(value);
}

wifisim::Reply parse_reply(const std::string &text)
{
	const auto pieces = split_colons(text, 2);
	wifisim::Reply reply;
	reply.code = static_cast<signed char>(number(pieces[0]));
	if (pieces.size() > 1)
		reply.delay = std::chrono::milliseconds(number(pieces[1]));
	if (pieces.size() > 2)
		reply.payload = pieces[2];
	return reply;
}

// A datagram as a reader wants it: printable bytes as they are, the others as \xNN, and a long
// one (a firmware frame) cut after its first bytes.
std::string readable(const std::string &bytes)
{
	constexpr size_t kShown = 48;
	std::string text;
	char escape[5];
	for (size_t i = 0; i < bytes.size() && i < kShown; i++) {
		const unsigned char byte = static_cast<unsigned char>(bytes[i]);
		if (byte >= 0x20 && byte < 0x7f && byte != '\\') {
			text += static_cast<char>(byte);
		} else {
			snprintf(escape, sizeof escape, "\\x%02x", byte);
			text += escape;
		}
	}
	if (bytes.size() > kShown)
		text += "...";
	return text;
}

void print_log(const wifisim::WifiSim &sim)
{
	const auto events = sim.events();
	if (events.empty())
		return;
	const auto start = events.front().when;
	for (const auto &event : events) {
		const auto at =
		        std::chrono::duration_cast<std::chrono::microseconds>(event.when - start);
		const char *direction = event.direction == wifisim::Direction::Received ? "rx"
		                        : event.direction == wifisim::Direction::Sent   ? "tx"
		                                                                        : "note";
		const std::string shown = event.direction == wifisim::Direction::Note
		                                  ? event.bytes
		                                  : readable(event.bytes);
		printf("%10lld us %-4s %5zu %s\n", static_cast<long long>(at.count()), direction,
		       event.bytes.size(), shown.c_str());
	}
}

} // namespace

int main(int argc, char **argv)
{
	wifisim::Options options;
	bool print_event_log = false;
	struct Push {
		std::chrono::milliseconds delay;
		signed char code;
		std::string payload;
	};
	std::vector<Push> pushes;
	std::vector<std::pair<std::string, std::optional<wifisim::Reply>>> overrides;

	for (int i = 1; i < argc; i++) {
		const std::string arg = argv[i];
		auto value = [&]() -> std::string {
			if (i + 1 >= argc)
				usage();
			return argv[++i];
		};
		if (arg == "--default-rcvbuf") {
			options.default_receive_buffer = true;
		} else if (arg == "--upg-out") {
			options.upgrade_out = value();
		} else if (arg == "--print-log") {
			print_event_log = true;
		} else if (arg == "--reply") {
			const std::string setting = value();
			const size_t equals = setting.find('=');
			if (equals == std::string::npos)
				usage();
			overrides.emplace_back(setting.substr(0, equals),
			                       parse_reply(setting.substr(equals + 1)));
		} else if (arg == "--silent") {
			overrides.emplace_back(value(), std::nullopt);
		} else if (arg == "--push") {
			const auto pieces = split_colons(value(), 2);
			if (pieces.size() != 3)
				usage();
			pushes.push_back({std::chrono::milliseconds(number(pieces[0])),
			                  static_cast<signed char>(number(pieces[1])), pieces[2]});
		} else {
			usage();
		}
	}

	// Blocked before any thread starts, so only the wait below takes the stop signals.
	sigset_t stop_signals;
	sigemptyset(&stop_signals);
	sigaddset(&stop_signals, SIGTERM);
	sigaddset(&stop_signals, SIGINT);
	pthread_sigmask(SIG_BLOCK, &stop_signals, nullptr);

	wifisim::WifiSim sim(options);
	for (auto &[command, reply] : overrides) {
		if (reply)
			sim.replies().set(command, *reply);
		else
			sim.replies().silence(command);
	}
	if (!sim.start()) {
		fprintf(stderr, "wifisim: cannot listen on 127.0.0.1:8822: %s\n", strerror(errno));
		return 1;
	}
	for (const auto &push : pushes)
		sim.push(push.code, push.payload, push.delay);
	printf("wifisim: receive buffer %d bytes\nREADY\n", sim.receive_buffer_size());
	fflush(stdout);

	int signal_number = 0;
	sigwait(&stop_signals, &signal_number);

	if (print_event_log)
		print_log(sim);
	for (const auto &note : sim.notes())
		printf("wifisim: %s\n", note.c_str());
	printf("wifisim: %zu datagrams received\n", sim.received().size());
	return 0;
}
