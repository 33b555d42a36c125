/*
 * Turns the command line into a ProgramOptions, or into the text that says what is wrong with it.
 * parse_program_options walks the arguments with getopt_long and hands compound values to small
 * helpers, which split them at colons and check the pieces. A helper that finds a mistake throws
 * BadOption, and the one catch at the end of the walk turns it into the returned text.
 */
#include "tools/wifisim/options.h"

#include <getopt.h>

#include <charconv>
#include <climits>
#include <string_view>

namespace wifisim {

namespace {

constexpr const char *kUsageHead =
        "usage: wifisim [--default-rcvbuf] [--upg-out FILE] [--print-log] [--live-log]\n"
        "               [--reply CMD=CODE[:DELAY_MS[:PAYLOAD]]] [--silent CMD]\n"
        "               [--push DELAY_MS:CODE:PAYLOAD] [--stall-at K:MS] [--help]\n"
        "  --default-rcvbuf  keep the kernel's default receive buffer\n"
        "  --upg-out FILE    write each finished upgrade image to FILE\n"
        "  --print-log       print the event log when stopped\n"
        "  --live-log        print each event as it happens\n"
        "  --reply           answer CMD with CODE (-128..127), after DELAY_MS, with PAYLOAD\n"
        "  --silent          never answer CMD\n"
        "  --push            send CODE and PAYLOAD unasked after DELAY_MS\n"
        "  --stall-at        after the K-th datagram, read nothing for MS milliseconds\n"
        "  --help, -h        print this text and exit\n"
        "Options may repeat. CMD is one of the commands the program sends:\n";

// The width the command names are wrapped at, indented under the text above.
constexpr size_t kUsageWidth = 80;

// Splits "a:b:rest" at the first COUNT colons; the last piece keeps any further colons.
std::vector<std::string> split_colons(const std::string &text, size_t count)
{
	// The result has between one and COUNT + 1 pieces, so callers may use the first without a
	// check. "5:3:a:b" with COUNT 2 gives "5", "3" and "a:b".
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

// Thrown with the text the user gets.
struct BadOption {
	std::string why;
};

long long number(const std::string &text, const char *what, long long low, long long high)
{
	long long value = 0;
	const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
	// The end test refuses trailing text such as "12x". A number too large for long long also
	// fails here, before the range test.
	if (text.empty() || error != std::errc() || end != text.data() + text.size())
		throw BadOption{std::string(what) + " is not a number: '" + text + "'"};
	if (value < low || value > high)
		throw BadOption{std::string(what) + " " + text + " is outside " +
		                std::to_string(low) + ".." + std::to_string(high)};
	return value;
}

signed char reply_code(const std::string &text)
{
	// The range is checked before the cast, so the value cannot change in it.
	return static_cast<signed char>(number(text, "reply code", SCHAR_MIN, SCHAR_MAX));
}

std::chrono::milliseconds delay(const std::string &text, const char *what)
{
	return std::chrono::milliseconds(number(text, what, 0, INT_MAX));
}

std::string command(const std::string &name)
{
	if (!is_command_name(name))
		throw BadOption{"unknown command name '" + name + "' (e.g. cmd_get_version)"};
	return name;
}

void add_reply(ProgramOptions &options, const std::string &setting)
{
	const size_t equals = setting.find('=');
	if (equals == std::string::npos)
		throw BadOption{"--reply needs CMD=CODE[:DELAY_MS[:PAYLOAD]], not '" + setting +
		                "'"};
	// "cmd_get_time=9:500:a:b" gives code 9, a delay of 500 ms and the payload "a:b". Delay and
	// payload keep their defaults when left out.
	const auto pieces = split_colons(setting.substr(equals + 1), 2);
	Reply reply;
	reply.code = reply_code(pieces[0]);
	if (pieces.size() > 1)
		reply.delay = delay(pieces[1], "reply delay");
	if (pieces.size() > 2)
		reply.payload = pieces[2];
	// Appended, not merged: the program applies the list in order, so the last --reply or --silent
	// for a command wins.
	options.overrides.emplace_back(command(setting.substr(0, equals)), reply);
}

void add_push(ProgramOptions &options, const std::string &setting)
{
	const auto pieces = split_colons(setting, 2);
	// The payload may be empty, but its colon is required: "100:3:" passes and "100:3" does not.
	if (pieces.size() != 3)
		throw BadOption{"--push needs DELAY_MS:CODE:PAYLOAD, not '" + setting + "'"};
	options.pushes.push_back(
	        {delay(pieces[0], "push delay"), reply_code(pieces[1]), pieces[2]});
}

void set_stall(ProgramOptions &options, const std::string &setting)
{
	const auto pieces = split_colons(setting, 1);
	// A surplus colon stays in the second piece, so "3:500:1" passes here and is refused by delay.
	if (pieces.size() != 2)
		throw BadOption{"--stall-at needs K:MS, not '" + setting + "'"};
	options.sim.stall_at = static_cast<size_t>(number(pieces[0], "stall datagram", 1, INT_MAX));
	options.sim.stall_for = delay(pieces[1], "stall time");
}

// The long options take small values that cannot be mistaken for a letter or for the '?'
// getopt_long returns on an error. kHelp is 'h', so -h and --help arrive as the same case.
enum Option {
	kDefaultRcvbuf = 1,
	kUpgOut,
	kPrintLog,
	kLiveLog,
	kReply,
	kSilent,
	kPush,
	kStallAt,
	kHelp = 'h'
};

const option kOptions[] = {
        {"help", no_argument, nullptr, kHelp},
        {"default-rcvbuf", no_argument, nullptr, kDefaultRcvbuf},
        {"upg-out", required_argument, nullptr, kUpgOut},
        {"print-log", no_argument, nullptr, kPrintLog},
        {"live-log", no_argument, nullptr, kLiveLog},
        {"reply", required_argument, nullptr, kReply},
        {"silent", required_argument, nullptr, kSilent},
        {"push", required_argument, nullptr, kPush},
        {"stall-at", required_argument, nullptr, kStallAt},
        {nullptr, 0, nullptr, 0},
};

} // namespace

std::string program_usage()
{
	std::string usage = kUsageHead;
	std::string line = " ";
	for (const std::string_view name : command_names()) {
		// The 1 is the space put before the name: a line of 70 characters still takes a name of 9,
		// making 80, while one of 10 starts a new line.
		if (line.size() + 1 + name.size() > kUsageWidth) {
			usage += line + "\n";
			line = " ";
		}
		line += " ";
		line += name;
	}
	return usage + line + "\n";
}

std::variant<ProgramOptions, std::string> parse_program_options(int argc, char **argv)
{
	ProgramOptions options;
	// The parser's state is global: start it over, and let it print nothing itself.
	optind = 0;
	opterr = 0;
	try {
		for (int found; (found = getopt_long(argc, argv, "h", kOptions, nullptr)) != -1;) {
			// optarg is null for options without a value, and a string must not be built from
			// null.
			const std::string value = optarg ? optarg : "";
			switch (found) {
			case kHelp:
				// The walk goes on after --help, so a mistake further along still makes the result
				// an error.
				options.help = true;
				break;
			case kDefaultRcvbuf:
				options.sim.default_receive_buffer = true;
				break;
			case kUpgOut:
				options.sim.upgrade_out = value;
				break;
			case kPrintLog:
				options.print_log = true;
				break;
			case kLiveLog:
				options.live_log = true;
				break;
			case kReply:
				add_reply(options, value);
				break;
			case kSilent:
				options.overrides.emplace_back(command(value), std::nullopt);
				break;
			case kPush:
				add_push(options, value);
				break;
			case kStallAt:
				set_stall(options, value);
				break;
			default:
				throw BadOption{std::string("unknown option or missing value: ") +
				                argv[optind - 1]};
			}
		}
		// What getopt_long leaves behind is no option; the program takes no plain arguments.
		if (optind < argc)
			throw BadOption{std::string("unexpected argument: ") + argv[optind]};
	} catch (const BadOption &bad) {
		return bad.why;
	}
	return options;
}

} // namespace wifisim
