// The relay program's command line.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "tools/wifisim/reply_table.h"
#include "tools/wifisim/wifisim.h"

namespace wifisim {

struct TimedPush {
	std::chrono::milliseconds delay{0};
	signed char code = 0;
	std::string payload;
};

struct ProgramOptions {
	Options sim;
	bool help = false;      // print the usage and exit
	bool print_log = false; // the whole event log when stopped
	bool live_log = false;  // each event as it happens, one flushed line
	std::vector<TimedPush> pushes;
	// Answers by command name; none: the chip stays silent to it.
	std::vector<std::pair<std::string, std::optional<Reply>>> overrides;
};

// The options of ARGV, or the reason they are wrong.
std::variant<ProgramOptions, std::string> parse_program_options(int argc, char **argv);

// What the options are, and the command names CMD may take.
std::string program_usage();

} // namespace wifisim
