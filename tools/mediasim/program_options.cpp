/*
 * Turns the command line into an Arguments value in two passes. parse_args lets getopt_long split
 * the words and hands each option to take_option, which checks the value by itself and stores it,
 * or notes it in Asked when its meaning depends on other options. Once the words are read, settle
 * checks the combinations and works out the ring and memory sizes, so --qr may come before the
 * --frame-size it depends on. Helpers report a bad value by throwing BadOption, which parse_args
 * catches, prints and turns into false; the Arguments may by then be partly filled.
 */
#include "tools/mediasim/program_options.h"

#include <fcntl.h>
#include <getopt.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string_view>
#include <variant>

#include "platform/unique_fd.h"
#include "tools/mediasim/number_arg.h"
#include "tools/mediasim/protocol.h"
#include "tools/mediasim/qr_picture.h"
#include "tools/mediasim/raw_video.h"

namespace mediasim {

// The figures are typed out by hand: a change to kLeastRing, kHighestTone, kLongestSide's checks
// or the default of Arguments::journal_max has to be carried over here where the text mentions it.
const char *const kUsage =
        "usage: mediasim [options]\n"
        "  --root DIR            serve under DIR instead of the real root (sets ZERCAM_ROOT)\n"
        "  --key-file PATH       fixed path the queue keys are made from (default "
        "/etc/init.d/rcS)\n"
        "  --wall 0|2|3          wall of every channel: none, reserved memory, shared memory "
        "(default 3)\n"
        "  --late-ms N           wait N milliseconds before creating the queues\n"
        "  --stream TYPE:FILE    serve the units of FILE (Annex-B stream or JPEG picture) on "
        "channel type TYPE (1 main stream, 2 sub stream, 3 snapshot); repeatable\n"
        "  --ring-bytes N        hand the --stream records out of a ring of N bytes (default: "
        "twice the largest record, at least 4096); a file with a larger record is refused\n"
        "  --fps N               hand out at most N records a second per --stream channel "
        "(default: as fast as asked)\n"
        "  --raw-video WxH:FILE  serve the NV12 frames of FILE (W x H each, no header) on the "
        "frame channel, in order and again from the first\n"
        "  --frame-size WxH      size of the frame channel's drawn frames (default 64x32)\n"
        "  --qr TEXT             draw TEXT as a QR code on every frame, beside those of the "
        "--qr before it; repeatable\n"
        "  --tone HZ             audio-input frames carry a tone of HZ (1 to 8000) instead of "
        "their pattern\n"
        "  --fault KIND:CODE[:TYPE]  spoil the next reply of request CODE (a name or number "
        "--list-codes prints) on channel type TYPE (default any): KIND refuse or twice; "
        "repeatable\n"
        "  --pipeline            serve the streams and frames of the simulated camera's video "
        "pipeline, run in this process (sets ZERCAM_SIM=1); its camera makes frames only while "
        "a client has a stream, snapshot or frame channel\n"
        "  --encoder WORK        what the --pipeline's encoder writes: mosaic (decodable, the "
        "default), pattern (tagged bytes) or zero (no bytes, only the status)\n"
        "  --journal FILE        write the journal to FILE as requests arrive\n"
        "  --journal-max BYTES   start FILE afresh (the old one kept as FILE.1) once it would "
        "pass BYTES (default 1048576)\n"
        "  --list-codes          print every request code the service knows, with its name\n"
        "  --help                print this text\n";

namespace {

// Values start above the range of a character, so none can be mistaken for the '?' that
// getopt_long returns on an error.
enum Option {
	kRoot = 256,
	kKeyFile,
	kWall,
	kLateMs,
	kStream,
	kRingBytes,
	kFps,
	kRawVideo,
	kFrameSize,
	kQr,
	kTone,
	kFault,
	kPipeline,
	kEncoder,
	kJournal,
	kJournalMax,
	kListCodes,
	kHelp
};

// The null third column makes getopt_long return the fourth, which take_option switches on; a new
// row therefore needs a case there. The row of zeros ends the table.
const option kOptions[] = {
        {"root", required_argument, nullptr, kRoot},
        {"key-file", required_argument, nullptr, kKeyFile},
        {"wall", required_argument, nullptr, kWall},
        {"late-ms", required_argument, nullptr, kLateMs},
        {"stream", required_argument, nullptr, kStream},
        {"ring-bytes", required_argument, nullptr, kRingBytes},
        {"fps", required_argument, nullptr, kFps},
        {"raw-video", required_argument, nullptr, kRawVideo},
        {"frame-size", required_argument, nullptr, kFrameSize},
        {"qr", required_argument, nullptr, kQr},
        {"tone", required_argument, nullptr, kTone},
        {"fault", required_argument, nullptr, kFault},
        {"pipeline", no_argument, nullptr, kPipeline},
        {"encoder", required_argument, nullptr, kEncoder},
        {"journal", required_argument, nullptr, kJournal},
        {"journal-max", required_argument, nullptr, kJournalMax},
        {"list-codes", no_argument, nullptr, kListCodes},
        {"help", no_argument, nullptr, kHelp},
        {nullptr, 0, nullptr, 0},
};

// The ring a client's first stream record always fitted before rings were sized to the files.
constexpr uint64_t kLeastRing = 4096;
// Twice the largest record: a client that holds one record while it fetches the next is never
// made to wait for its own release.
constexpr uint64_t kRecordsARingHolds = 2;
// An audio-input frame carries 16000 samples a second: no tone above half of that.
constexpr int64_t kHighestTone = 8000;
// Keeps the interval that --fps sets at 1000 microseconds or more. The limit is also written out
// in the option's error message.
constexpr int64_t kMostFps = 1000;
// Frames larger than this would not fit a frame record's 32-bit size.
constexpr int64_t kLongestSide = 16384;

// The same names are spelled out in set_encoder's message and in kUsage, so a new one goes in all
// three places.
constexpr std::string_view kEncoderWorks[] = {"mosaic", "pattern", "zero"};

// Thrown with the line the user gets, after "mediasim: ".
struct BadOption {
	std::string why;
};

// What the options asked that is settled only once all of them are read.
struct Asked {
	// Empty when --ring-bytes was not given, which leaves the size to size_ring.
	std::optional<uint64_t> ring_bytes;
	// This flag and the next record that the option was given at all: its value goes straight into
	// args.media, where it could not be told from a default.
	bool fps = false;
	bool frame_size = false;
	std::vector<std::string> qr_texts;
};

std::string quoted(const std::string &value)
{
	return "'" + value + "'";
}

// number_arg for callers that cannot go on without a number: it throws instead of returning none.
// WHAT opens the message, so "--late-ms takes milliseconds" with the value 5s reads "--late-ms
// takes milliseconds, not '5s'".
int64_t number(const std::string &value, int64_t min, int64_t max, const std::string &what)
{
	const auto parsed = number_arg(value, min, max);
	if (!parsed)
		throw BadOption{what + ", not " + quoted(value)};
	return *parsed;
}

// "WxH" into WIDTH and HEIGHT, each within [1, MAX]; false when it is not of that form.
bool size_of(const std::string &text, int64_t max, int32_t &width, int32_t &height)
{
	// Splits at the first x; a second one lands in the height and fails there, as 640x360x2 gives
	// 640 and "360x2".
	const size_t by = text.find('x');
	if (by == std::string::npos)
		return false;
	const auto w = number_arg(text.substr(0, by), 1, max);
	const auto h = number_arg(text.substr(by + 1), 1, max);
	if (!w || !h)
		return false;
	// Written only once both sides are good, so a failed call leaves the caller's values as they
	// were.
	width = static_cast<int32_t>(*w);
	height = static_cast<int32_t>(*h);
	return true;
}

// The bytes of the file at PATH; a file that cannot be read, or holds nothing, is named with why.
std::vector<unsigned char> read_file(const std::string &option, const std::string &path)
{
	plat::UniqueFd fd(open(path.c_str(), O_RDONLY | O_CLOEXEC));
	if (!fd.valid())
		throw BadOption{option + ": cannot read " + path + ": " + std::strerror(errno)};
	std::vector<unsigned char> bytes;
	unsigned char buffer[65536];
	ssize_t got;
	// A read broken off by a signal gives -1 with EINTR and is tried again. The loop ends on 0,
	// the end of the file, or on another error, which the test after it reports.
	while ((got = read(fd.get(), buffer, sizeof buffer)) > 0 || (got < 0 && errno == EINTR))
		if (got > 0)
			bytes.insert(bytes.end(), buffer, buffer + got);
	if (got < 0)
		throw BadOption{option + ": cannot read " + path + ": " + std::strerror(errno)};
	if (bytes.empty())
		throw BadOption{option + ": " + path + " is empty"};
	return bytes;
}

// "TYPE:FILE": the file's units served on channel type TYPE.
void add_stream(const std::string &value, Arguments &args)
{
	// The first colon parts the type from the path, so the path may hold colons of its own: 1:a:b
	// is type 1 and file a:b.
	const size_t colon = value.find(':');
	const auto type = colon == std::string::npos
	                          ? std::nullopt
	                          : number_arg(value.substr(0, colon), 0, kChannelTypes - 1);
	// Without a colon the type is empty and the test ends there, before colon + 1 is worked out
	// from npos. An empty path is refused here too.
	if (!type || colon + 1 == value.size())
		throw BadOption{"--stream takes TYPE:FILE, TYPE a channel type 0 to " +
		                std::to_string(kChannelTypes - 1) +
		                " (1 main stream, 2 sub stream, 3 snapshot), not " + quoted(value)};
	const std::string path = value.substr(colon + 1);
	args.streams.push_back(
	        {static_cast<unsigned>(*type), path, split_units(read_file("--stream", path))});
}

// "WIDTHxHEIGHT:FILE": the file's NV12 frames served on the frame channel.
void set_raw_video(const std::string &value, Arguments &args)
{
	// Built up front because two checks share it: a size that cannot be read, and bytes that
	// from_bytes does not accept as frames of that size.
	const std::string form =
	        "--raw-video takes WxH:FILE of whole NV12 frames, not " + quoted(value);
	const size_t colon = value.find(':');
	int32_t width = 0, height = 0;
	if (colon == std::string::npos ||
	    !size_of(value.substr(0, colon), INT32_MAX, width, height))
		throw BadOption{form};
	const std::string path = value.substr(colon + 1);
	auto video = RawVideo::from_bytes(width, height, read_file("--raw-video", path));
	if (!video)
		throw BadOption{form};
	args.media.frame_video = std::make_shared<const RawVideo>(std::move(*video));
}

void set_frame_size(const std::string &value, Arguments &args, Asked &asked)
{
	int32_t width = 0, height = 0;
	// NV12 keeps one chroma pair for each 2x2 block of pixels, so an odd side would leave a block
	// incomplete.
	if (!size_of(value, kLongestSide, width, height) || width % 2 || height % 2)
		throw BadOption{"--frame-size takes WxH, even sides up to " +
		                std::to_string(kLongestSide) + ", not " + quoted(value)};
	args.media.frame_width = width;
	args.media.frame_height = height;
	asked.frame_size = true;
}

void set_encoder(const std::string &value, Arguments &args)
{
	if (std::find(std::begin(kEncoderWorks), std::end(kEncoderWorks), value) ==
	    std::end(kEncoderWorks))
		throw BadOption{"--encoder takes mosaic, pattern or zero, not " + quoted(value)};
	args.encoder = value;
}

void add_fault(const std::string &value, Arguments &args)
{
	auto parsed = parse_fault(value);
	// parse_fault answers with either the fault or the text of what is wrong with it; that text
	// goes to the user unchanged.
	if (auto *why = std::get_if<std::string>(&parsed))
		throw BadOption{*why};
	args.faults.push_back(std::get<PlannedFault>(std::move(parsed)));
}

// Stores one option. Given more than once, --stream, --fault and --qr add up in the order given,
// while for the other options with a value the last one wins.
void take_option(int opt, const std::string &value, Arguments &args, Asked &asked)
{
	switch (opt) {
	case kRoot:
		// Changes the process environment at once, even if a later option turns out to be wrong,
		// and replaces a value that was already set.
		setenv("ZERCAM_ROOT", value.c_str(), 1);
		break;
	case kKeyFile:
		args.config.key_file = value;
		break;
	case kWall: {
		const auto wall = number_arg(value, 0, 3);
		// The range check lets 1 through, so it is refused by itself.
		if (!wall || *wall == 1)
			throw BadOption{"--wall takes 0, 2 or 3, not " + quoted(value)};
		args.config.wall = static_cast<int>(*wall);
		break;
	}
	case kLateMs:
		args.config.start_delay = std::chrono::milliseconds(
		        number(value, 0, 3600 * 1000, "--late-ms takes milliseconds"));
		break;
	case kStream:
		add_stream(value, args);
		break;
	case kRingBytes:
		asked.ring_bytes = static_cast<uint64_t>(
		        number(value, 1, UINT32_MAX, "--ring-bytes takes bytes, 1 to 4294967295"));
		break;
	case kFps:
		// Whole microseconds, rounded down: 30 records a second give 1000000 / 30 = 33333. The
		// lower limit of 1 also keeps zero out of the division.
		args.media.stream.record_interval =
		        std::chrono::microseconds(std::chrono::seconds(1)) /
		        number(value, 1, kMostFps, "--fps takes records a second, 1 to 1000");
		asked.fps = true;
		break;
	case kRawVideo:
		set_raw_video(value, args);
		break;
	case kFrameSize:
		set_frame_size(value, args, asked);
		break;
	case kQr:
		asked.qr_texts.push_back(value);
		break;
	case kTone:
		args.media.audio_tone_hz = static_cast<int32_t>(
		        number(value, 1, kHighestTone, "--tone takes hertz, 1 to 8000"));
		break;
	case kFault:
		add_fault(value, args);
		break;
	case kPipeline:
		args.pipeline = true;
		break;
	case kEncoder:
		set_encoder(value, args);
		break;
	case kJournal:
		args.journal_file = value;
		break;
	case kJournalMax:
		args.journal_max = static_cast<uint64_t>(
		        number(value, 1, INT64_MAX, "--journal-max takes bytes"));
		break;
	case kListCodes:
		args.list_codes = true;
		break;
	case kHelp:
		args.help = true;
		break;
	default:
		throw BadOption{"unknown option or missing value"};
	}
}

// The ring the stream files are served from: every record must fit it.
void size_ring(Arguments &args, const Asked &asked)
{
	// Without files there is no ring to size, and a ring size or rate given anyway is refused, not
	// silently dropped.
	if (args.streams.empty()) {
		if (asked.ring_bytes || asked.fps)
			throw BadOption{"--ring-bytes and --fps act on the --stream files; none is "
			                "given"};
		return;
	}
	const uint32_t per_record = args.media.stream.units_per_record;
	uint64_t largest = 0;
	for (const StreamFile &file : args.streams) {
		const uint64_t record = largest_record_bytes(file.units, per_record);
		// Checked file by file so that the message can name the one that does not fit. A record
		// exactly as large as the ring passes.
		if (asked.ring_bytes && record > *asked.ring_bytes)
			throw BadOption{"--stream " + std::to_string(file.type) + ":" + file.path +
			                " has a record of " + std::to_string(record) +
			                " bytes, more than --ring-bytes " +
			                std::to_string(*asked.ring_bytes)};
		largest = std::max(largest, record);
	}
	// A size the user gave is taken as it is, even below kLeastRing. Otherwise a largest record of
	// 1500 bytes doubles to 3000 and is raised to 4096, while one of 10000 gives 20000.
	const uint64_t ring =
	        asked.ring_bytes.value_or(std::max(kLeastRing, kRecordsARingHolds * largest));
	// A size the user gave is already within 32 bits, so this catches the doubled ones: a record
	// of 2147483648 bytes would ask for 4294967296, one more than ring_size can hold.
	if (ring > UINT32_MAX || ring > SIZE_MAX)
		throw BadOption{"--stream: a record of " + std::to_string(largest) +
		                " bytes is too large for a ring"};
	args.media.stream.ring_size = static_cast<uint32_t>(ring);
	// Only ever raised, here and in settle_frames, so the segment ends up large enough for the
	// greater of the two needs.
	args.config.segment_size = std::max(args.config.segment_size, static_cast<size_t>(ring));
}

// The frames: a video's, or drawn at their size, with the codes asked for; the channel's memory
// is made to hold every slot.
void settle_frames(Arguments &args, const Asked &asked)
{
	if (args.media.frame_video && (asked.frame_size || !asked.qr_texts.empty()))
		throw BadOption{
		        "--raw-video brings its own frames; --frame-size and --qr draw them"};
	if (!asked.qr_texts.empty()) {
		const int width = args.media.frame_width, height = args.media.frame_height;
		// A scratch picture: the codes are drawn into it only to learn whether they fit, and it is
		// dropped at the end of the block. The picture that is served comes from qr_picture.
		std::vector<unsigned char> luma(static_cast<size_t>(width) *
		                                static_cast<size_t>(height));
		if (!draw_qr_codes(luma, width, height, asked.qr_texts))
			throw BadOption{"--qr: the codes do not fit a frame of " +
			                std::to_string(width) + "x" + std::to_string(height) +
			                " (--frame-size)"};
		args.media.frame_picture = qr_picture(width, height, asked.qr_texts);
	}
	// Worked out last, because it depends on the video, size and picture now settled in
	// args.media.
	const uint64_t needed = frame_memory_bytes(args.media);
	if (needed > SIZE_MAX)
		throw BadOption{"the frames do not fit this machine's memory"};
	args.config.segment_size = std::max(args.config.segment_size, static_cast<size_t>(needed));
}

void settle(Arguments &args, const Asked &asked)
{
	// Tested here and not in set_encoder, since --pipeline may come after --encoder on the command
	// line.
	if (args.encoder && !args.pipeline)
		throw BadOption{"--encoder sets the --pipeline's encoder; no --pipeline is given"};
	size_ring(args, asked);
	settle_frames(args, asked);
}

} // namespace

bool parse_args(int argc, char **argv, Arguments &args)
{
	// The parser's own complaints would come before ours, in other words: it stays silent.
	opterr = 0;
	Asked asked;
	try {
		int opt;
		while ((opt = getopt_long(argc, argv, "", kOptions, nullptr)) != -1) {
			// An unknown name and a missing value both come back as '?'. The parser has already
			// stepped past the word by then, hence optind - 1.
			if (opt == '?')
				throw BadOption{std::string("unknown option or missing value: ") +
				                argv[optind - 1]};
			// optarg is null for an option that takes no value, and a std::string must not be
			// built from a null pointer.
			take_option(opt, optarg ? optarg : "", args, asked);
		}
		// Words that belong to no option are left from optind on. None are accepted, so the first
		// of them is reported.
		if (optind < argc)
			throw BadOption{std::string("unexpected argument ") + quoted(argv[optind])};
		settle(args, asked);
	} catch (const BadOption &bad) {
		std::fprintf(stderr, "mediasim: %s\n", bad.why.c_str());
		return false;
	}
	return true;
}

} // namespace mediasim
