// mediasim's command line: what each option sets, and the usage text.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "tools/mediasim/fault_option.h"
#include "tools/mediasim/media_handlers.h"
#include "tools/mediasim/service.h"
#include "tools/mediasim/stream_source.h"

namespace mediasim {

// A file whose units are served on a stream channel type.
struct StreamFile {
	unsigned type;
	std::string path;
	std::vector<Unit> units;
};

struct Arguments {
	Config config;
	MediaOptions media;
	std::vector<StreamFile> streams;
	// In the order given: two of one code and type spoil its next two replies.
	std::vector<PlannedFault> faults;
	std::optional<std::string> journal_file;
	uint64_t journal_max = 1u << 20;
	// What the pipeline's simulated encoder writes (ZERCAM_SIM_ENCODER); none: its default.
	std::optional<std::string> encoder;
	bool pipeline = false;
	bool help = false;
	bool list_codes = false;
};

// Reads ARGV into ARGS; false, with the reason on standard error, when an option is wrong or
// the options do not go together.
bool parse_args(int argc, char **argv, Arguments &args);

extern const char *const kUsage;

} // namespace mediasim
