// The polling getters against a relay that answers, answers late, or stays silent. Waits are
// checked against the specified ones with generous margins.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <optional>
#include <string>

#include "qv_wifi.h"
#include "tests/app/wifi/wifi_fixture.h"

namespace {

using namespace std::chrono_literals;
using namespace qv;
using std::chrono::milliseconds;

// One getter asked against one behaviour of the relay, with the result as text, so that numbers
// and versions fit one table. The time bounds tell an early return from a full wait: a disconnect
// sent after 300 ms must end the link-state wait at about that time, while silence must use up the
// full wait of about half a second. An answer the getter doesn't accept, such as "booting" or a
// version of three characters, has to last as long as silence.
struct GetterCase {
	const char *name;
	const char *command;                  // the command whose answer is changed
	std::optional<wifisim::Reply> answer; // none: the chip stays silent
	std::function<std::string()> call;
	std::string result;
	milliseconds at_least;
	milliseconds at_most;
	// The answer of an earlier question, still in the reply state when this one is asked.
	std::function<void()> earlier_answer = [] {};
};

void PrintTo(const GetterCase &c, std::ostream *out)
{
	*out << c.name;
}

// A null result gets a text of its own, since building a std::string from a null pointer is
// undefined.
std::string version_or_null()
{
	const char *version = Qv_WifiGetVersion();
	return version ? version : "(null)";
}

std::string number(int value)
{
	return std::to_string(value);
}

// clang-format off
const GetterCase kWifiGettersCases[] = {
        {"VersionAt50ms", "cmd_get_version", wifisim::Reply{18, "ZW-1.0.3", 50ms}, version_or_null, "ZW-1.0.3", 90ms, 1000ms},
        {"VersionSilent", "cmd_get_version", std::nullopt, version_or_null, "(null)", 190ms, 1000ms},
        {"VersionAt400msTooLate", "cmd_get_version", wifisim::Reply{18, "ZW-1.0.3", 400ms}, version_or_null, "(null)", 190ms, 1000ms},
        {"VersionOfThreeCharacters", "cmd_get_version", wifisim::Reply{18, "1.0"}, version_or_null, "(null)", 190ms, 1000ms},
        {"NetStatConnected", "cmd_get_netstat", wifisim::Reply{10, "connected"}, [] { return number(Qv_WifiGetNetStat()); }, "1", 90ms, 1000ms},
        {"NetStatDisconnectAt300ms", "cmd_get_netstat", wifisim::Reply{10, "disconnect", 300ms},
         [] { return number(Qv_WifiGetNetStat()); }, "2", 290ms, 1000ms},
        {"NetStatOtherTextIsNoAnswer", "cmd_get_netstat", wifisim::Reply{10, "booting"}, [] { return number(Qv_WifiGetNetStat()); }, "-1", 490ms, 1500ms},
        {"NetStatSilent", "cmd_get_netstat", std::nullopt, [] { return number(Qv_WifiGetNetStat()); }, "-1", 490ms, 1500ms},
        {"EventKey", "cmd_get_event", wifisim::Reply{3, "key"}, [] { return number(Qv_WifiGetEvent()); }, "2", 9ms, 1000ms},
        {"EventSilent", "cmd_get_event", std::nullopt, [] { return number(Qv_WifiGetEvent()); }, "0", 105ms, 1000ms},
        {"Time", "cmd_get_time", wifisim::Reply{9, "1617000000"}, [] { return number(Qv_WifiGetTime()); }, "1617000000", 9ms, 1000ms},
        {"TimeSilent", "cmd_get_time", std::nullopt, [] { return number(Qv_WifiGetTime()); }, "-1", 105ms, 1000ms},
        {"VersionSilentAfterAnEarlierAnswer", "cmd_get_version", std::nullopt, version_or_null,
         "(null)", 190ms, 1000ms, [] { wifi_version_store("ZW-0.9.9"); }},
        {"NetStatSilentAfterAnEarlierAnswer", "cmd_get_netstat", std::nullopt,
         [] { return number(Qv_WifiGetNetStat()); }, "-1", 490ms, 1500ms,
         [] { hichannel_reply_state.netstat.store(1); }},
};
// clang-format on

class WifiGetter : public zercam::test::WifiLinkTest,
                   public testing::WithParamInterface<GetterCase> {};

TEST_P(WifiGetter, AnswersWithinItsWait)
{
	const GetterCase &c = GetParam();
	// Changes the answer to this one command before it is asked; the relay keeps its defaults for
	// the others.
	if (c.answer)
		sim.replies().set(c.command, *c.answer);
	else
		sim.replies().silence(c.command);

	// Runs after SetUp has cleared the state and before the clock starts. With a link state of 1
	// left over and a silent chip, the getter must still give -1, so an old answer may not pass
	// for a new one. Rows without an earlier answer call the empty default.
	c.earlier_answer();
	// The steady clock, so that a change of the system time can't distort the measured wait.
	const auto start = std::chrono::steady_clock::now();
	const std::string result = c.call();
	// Cut to whole milliseconds: 489.9 ms counts as 489 and misses a bound of 490.
	const auto took =
	        std::chrono::duration_cast<milliseconds>(std::chrono::steady_clock::now() - start);

	EXPECT_EQ(result, c.result);
	EXPECT_GE(took, c.at_least);
	// Catches a getter that goes on waiting after its answer or past its limit; the bound is wide
	// to allow for a busy machine.
	EXPECT_LE(took, c.at_most);
}

// The row names are used unchanged, so they must be unique and free of spaces and punctuation.
INSTANTIATE_TEST_SUITE_P(Getters, WifiGetter, testing::ValuesIn(kWifiGettersCases),
                         [](const auto &info) { return std::string(info.param.name); });

} // namespace
