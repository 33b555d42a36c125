// The relay program's command line: every option, and the mistakes it must refuse with a reason.
#include <gtest/gtest.h>

#include <string>
#include <variant>
#include <vector>

#include "tools/wifisim/options.h"

namespace {

using namespace std::chrono_literals;

// Checks the relay program's command-line parser, which gives back either the options or the text
// of a refusal. parse() builds an argv like main's, and the tests look first at which of the two
// came and then at what it holds. The strings belong to args, which ends with parse(), so the
// result must not point into them.
std::variant<wifisim::ProgramOptions, std::string> parse(std::vector<std::string> args)
{
	args.insert(args.begin(), "wifisim");
	std::vector<char *> argv;
	// The pointers are taken after the program name is inserted, as the insertion may move the
	// strings. The closing null is not counted in argc.
	for (auto &arg : args)
		argv.push_back(arg.data());
	argv.push_back(nullptr);
	return wifisim::parse_program_options(static_cast<int>(args.size()), argv.data());
}

TEST(WifiSimOptions, EveryOptionIsTaken)
{
	// A value may be the next argument or follow an equals sign. Colons split the fields, but the
	// payload is the whole rest: 18:5:V:1 gives code 18, a delay of 5 ms and the payload V:1. The
	// codes -128 and 127 are the ends of the range.
	auto parsed =
	        parse({"--default-rcvbuf", "--upg-out", "/tmp/x", "--print-log", "--live-log",
	               "--reply", "cmd_get_version=18:5:V:1", "--reply=cmd_get_time=-128",
	               "--silent", "cmd_get_event", "--push", "0:127:a:b", "--stall-at", "7:400"});
	ASSERT_TRUE(std::holds_alternative<wifisim::ProgramOptions>(parsed))
	        << std::get<std::string>(parsed);
	const auto &options = std::get<wifisim::ProgramOptions>(parsed);
	EXPECT_TRUE(options.sim.default_receive_buffer);
	EXPECT_EQ(options.sim.upgrade_out, "/tmp/x");
	EXPECT_TRUE(options.print_log);
	EXPECT_TRUE(options.live_log);
	ASSERT_EQ(options.overrides.size(), 3u);
	EXPECT_EQ(options.overrides[0].first, "cmd_get_version");
	EXPECT_EQ(options.overrides[0].second->code, 18);
	EXPECT_EQ(options.overrides[0].second->delay, 5ms);
	EXPECT_EQ(options.overrides[0].second->payload, "V:1");
	EXPECT_EQ(options.overrides[1].second->code, -128);
	// --silent shares the list with --reply, in command-line order, as an entry that holds no
	// reply.
	EXPECT_FALSE(options.overrides[2].second);
	ASSERT_EQ(options.pushes.size(), 1u);
	EXPECT_EQ(options.pushes[0].code, 127);
	EXPECT_EQ(options.pushes[0].payload, "a:b");
	EXPECT_EQ(options.sim.stall_at, 7u);
	EXPECT_EQ(options.sim.stall_for, 400ms);
}

TEST(WifiSimOptions, HelpIsAskedLongOrShort)
{
	for (const char *arg : {"--help", "-h"}) {
		const auto parsed = parse({"--print-log", arg});
		ASSERT_TRUE(std::holds_alternative<wifisim::ProgramOptions>(parsed)) << arg;
		EXPECT_TRUE(std::get<wifisim::ProgramOptions>(parsed).help) << arg;
	}
	const auto plain = parse({"--print-log"});
	ASSERT_TRUE(std::holds_alternative<wifisim::ProgramOptions>(plain));
	EXPECT_FALSE(std::get<wifisim::ProgramOptions>(plain).help);
}

struct RefusedCase {
	std::vector<std::string> args;
	// Looked for inside the message, so a row may leave out its end, such as an upper bound.
	std::string reason;
};

// The codes 128 and -129 lie one step outside the range, and --upg-out stands last so that its
// value is missing.
const RefusedCase kRefused[] = {
        {{"--reply", "cmd_get_version=128"}, "reply code 128 is outside -128..127"},
        {{"--reply", "cmd_get_version=-129"}, "reply code -129 is outside -128..127"},
        {{"--reply", "cmd_get_version=x"}, "reply code is not a number: 'x'"},
        {{"--reply", "cmd_get_version=18:-1"}, "reply delay -1 is outside 0..2147483647"},
        {{"--reply", "cmd_get_version"}, "--reply needs CMD=CODE[:DELAY_MS[:PAYLOAD]]"},
        {{"--reply", "cmd_get_versoin=18"}, "unknown command name 'cmd_get_versoin'"},
        {{"--silent", "get_version"}, "unknown command name 'get_version'"},
        {{"--push", "-5:3:key"}, "push delay -5 is outside"},
        {{"--push", "5:3"}, "--push needs DELAY_MS:CODE:PAYLOAD"},
        {{"--stall-at", "0:100"}, "stall datagram 0 is outside 1.."},
        {{"--stall-at", "3"}, "--stall-at needs K:MS"},
        {{"--upg-out"}, "unknown option or missing value: --upg-out"},
        {{"--banana"}, "unknown option or missing value: --banana"},
        {{"extra"}, "unexpected argument: extra"},
};

TEST(WifiSimOptions, MistakesAreRefusedWithTheirReason)
{
	for (const auto &c : kRefused) {
		const auto parsed = parse(c.args);
		ASSERT_TRUE(std::holds_alternative<std::string>(parsed)) << c.args.front();
		EXPECT_NE(std::get<std::string>(parsed).find(c.reason), std::string::npos)
		        << std::get<std::string>(parsed);
	}
}

} // namespace
