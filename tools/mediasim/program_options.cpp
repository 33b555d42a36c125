#include "tools/mediasim/program_options.h"

#include <getopt.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>

#include "tools/mediasim/number_arg.h"
#include "tools/mediasim/protocol.h"
#include "tools/mediasim/raw_video.h"

namespace mediasim {

const char *const kUsage =
        "usage: mediasim [options]\n"
        "  --root DIR            serve under DIR instead of the real root (sets ZERCAM_ROOT)\n"
        "  --key-file PATH       fixed path the queue keys are made from (default "
        "/etc/init.d/rcS)\n"
        "  --wall 0|2|3          wall of every channel: none, reserved memory, shared memory "
        "(default 3)\n"
        "  --late-ms N           wait N milliseconds before creating the queues\n"
        "  --stream TYPE:FILE    serve the units of FILE (Annex-B stream or JPEG picture) on "
        "channel type TYPE; repeatable\n"
        "  --raw-video WxH:FILE  serve the NV12 frames of FILE (W x H each, no header) on the "
        "frame channel, in order and again from the first\n"
        "  --pipeline            serve the streams and frames of the simulated camera's video "
        "pipeline, run in this process (sets ZERCAM_SIM=1)\n"
        "  --journal FILE        write the journal to FILE as requests arrive\n"
        "  --journal-max BYTES   start FILE afresh (the old one kept as FILE.1) once it would "
        "pass BYTES (default 1048576)\n"
        "  --list-codes          print every request code the service knows, with its name\n"
        "  --help                print this text\n";

namespace {

enum Option {
	kRoot = 256,
	kKeyFile,
	kWall,
	kLateMs,
	kStream,
	kRawVideo,
	kPipeline,
	kJournal,
	kJournalMax,
	kListCodes,
	kHelp
};

const option kOptions[] = {
        {"root", required_argument, nullptr, kRoot},
        {"key-file", required_argument, nullptr, kKeyFile},
        {"wall", required_argument, nullptr, kWall},
        {"late-ms", required_argument, nullptr, kLateMs},
        {"stream", required_argument, nullptr, kStream},
        {"raw-video", required_argument, nullptr, kRawVideo},
        {"pipeline", no_argument, nullptr, kPipeline},
        {"journal", required_argument, nullptr, kJournal},
        {"journal-max", required_argument, nullptr, kJournalMax},
        {"list-codes", no_argument, nullptr, kListCodes},
        {"help", no_argument, nullptr, kHelp},
        {nullptr, 0, nullptr, 0},
};

// "TYPE:FILE": the file's units served on channel type TYPE.
bool add_stream(const std::string &value, Arguments &args)
{
	auto colon = value.find(':');
	if (colon == std::string::npos)
		return false;
	auto type = number_arg(value.substr(0, colon), 0, kChannelTypes - 1);
	if (!type)
		return false;
	std::ifstream in(value.substr(colon + 1), std::ios::binary);
	std::vector<unsigned char> file((std::istreambuf_iterator<char>(in)),
	                                std::istreambuf_iterator<char>());
	if (file.empty())
		return false;
	args.streams.emplace_back(static_cast<unsigned>(*type), split_units(file));
	return true;
}

// "WIDTHxHEIGHT:FILE": the file's NV12 frames served on the frame channel, whose memory is made
// to hold every slot.
bool set_raw_video(const std::string &value, Arguments &args)
{
	const auto by = value.find('x');
	const auto colon = value.find(':');
	if (by == std::string::npos || colon == std::string::npos || colon < by)
		return false;
	const auto width = number_arg(value.substr(0, by), 1, INT32_MAX);
	const auto height = number_arg(value.substr(by + 1, colon - by - 1), 1, INT32_MAX);
	if (!width || !height)
		return false;
	auto video = RawVideo::load(static_cast<int32_t>(*width), static_cast<int32_t>(*height),
	                            value.substr(colon + 1));
	if (!video)
		return false;
	args.media.frame_video = std::make_shared<const RawVideo>(std::move(*video));
	const uint64_t needed = frame_memory_bytes(args.media);
	if (needed > SIZE_MAX)
		return false;
	args.config.segment_size = std::max(args.config.segment_size, static_cast<size_t>(needed));
	return true;
}

} // namespace

bool parse_args(int argc, char **argv, Arguments &args)
{
	int opt;
	while ((opt = getopt_long(argc, argv, "", kOptions, nullptr)) != -1) {
		std::string value = optarg ? optarg : "";
		switch (opt) {
		case kRoot:
			setenv("ZERCAM_ROOT", value.c_str(), 1);
			break;
		case kKeyFile:
			args.config.key_file = value;
			break;
		case kWall: {
			auto wall = number_arg(value, 0, 3);
			if (!wall || *wall == 1) {
				std::fprintf(stderr, "mediasim: --wall takes 0, 2 or 3, not '%s'\n",
				             value.c_str());
				return false;
			}
			args.config.wall = static_cast<int>(*wall);
			break;
		}
		case kLateMs: {
			auto ms = number_arg(value, 0, 3600 * 1000);
			if (!ms) {
				std::fprintf(stderr,
				             "mediasim: --late-ms takes milliseconds, not '%s'\n",
				             value.c_str());
				return false;
			}
			args.config.start_delay = std::chrono::milliseconds(*ms);
			break;
		}
		case kStream:
			if (!add_stream(value, args)) {
				std::fprintf(stderr,
				             "mediasim: --stream takes TYPE:FILE, not '%s'\n",
				             value.c_str());
				return false;
			}
			break;
		case kRawVideo:
			if (!set_raw_video(value, args)) {
				std::fprintf(stderr,
				             "mediasim: --raw-video takes WxH:FILE of whole NV12 "
				             "frames, not '%s'\n",
				             value.c_str());
				return false;
			}
			break;
		case kPipeline:
			args.pipeline = true;
			break;
		case kJournal:
			args.journal_file = value;
			break;
		case kJournalMax: {
			auto bytes = number_arg(value, 1, INT64_MAX);
			if (!bytes) {
				std::fprintf(stderr,
				             "mediasim: --journal-max takes bytes, not '%s'\n",
				             value.c_str());
				return false;
			}
			args.journal_max = static_cast<uint64_t>(*bytes);
			break;
		}
		case kListCodes:
			args.list_codes = true;
			break;
		case kHelp:
			args.help = true;
			break;
		default:
			return false;
		}
	}
	if (optind < argc) {
		std::fprintf(stderr, "mediasim: unexpected argument '%s'\n", argv[optind]);
		return false;
	}
	return true;
}

} // namespace mediasim
