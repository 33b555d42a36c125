// mediasim's command line: what each option sets, and the usage text.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "tools/mediasim/media_handlers.h"
#include "tools/mediasim/service.h"
#include "tools/mediasim/stream_source.h"

namespace mediasim {

struct Arguments {
	Config config;
	MediaOptions media;
	std::vector<std::pair<unsigned, std::vector<Unit>>> streams;
	std::optional<std::string> journal_file;
	uint64_t journal_max = 1u << 20;
	bool pipeline = false;
	bool help = false;
	bool list_codes = false;
};

// Reads ARGV into ARGS; false, with the reason on standard error, when an option is wrong.
bool parse_args(int argc, char **argv, Arguments &args);

extern const char *const kUsage;

} // namespace mediasim
