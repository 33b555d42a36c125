// Every command reaches the relay byte for byte, without a terminating NUL.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "qv_wifi.h"
#include "tests/app/wifi/wifi_fixture.h"

namespace {

using namespace std::chrono_literals;
using namespace qv;
using zercam::test::eventually;

// One call into the Wi-Fi interface, the result it should return and the datagrams the relay
// should then have received, in order. An empty list means that nothing may be sent. The row with
// null texts adds up two refusals of -1 each, so -2 shows that both calls refused.
struct CommandCase {
	const char *name;
	std::function<int()> call;
	int result;
	std::vector<std::string> sent;
};

// GoogleTest finds this by argument-dependent lookup and names the row in its messages.
void PrintTo(const CommandCase &c, std::ostream *out)
{
	*out << c.name;
}

// With these, the command would be 16 + 200 + 2 + 200 + 2 = 420 bytes. Cut at 255, it keeps the
// whole first text and 37 characters of the second. Both strings must stay above the table, whose
// initializer reads them.
const std::string kLongSsid(200, 's');
const std::string kLongPassword(200, 'p');

// clang-format off
const CommandCase kCases[] = {
        {"SetNetCfg", [] { return Qv_WifiSetNetCfg("home", "secret"); }, 0, {"cmd_set_netcfg||home||secret||"}},
        {"SetNetCfgCutAt255",
         [] { return Qv_WifiSetNetCfg(kLongSsid.c_str(), kLongPassword.c_str()); },
         0,
         {("cmd_set_netcfg||" + kLongSsid + "||" + kLongPassword + "||").substr(0, 255)}},
        {"SetSleep", Qv_WifiSetSleep, 0, {"cmd_set_sleep||"}},
        {"SetTime", [] { return Qv_WifiSetTime(1617000000L); }, 0, {"cmd_set_time||1617000000||"}},
        {"SetTimeNegative", [] { return Qv_WifiSetTime(-5L); }, 0, {"cmd_set_time||-5||"}},
        {"SetPir", [] { return Qv_WifiSetPir(3); }, 0, {"cmd_set_pir||3||"}},
        {"SetPush", [] { return Qv_WifiSetPush(-1); }, 0, {"cmd_set_push||-1||"}},
        {"SetP2p", [] { return Qv_WifiSetP2p("uid-1234"); }, 0, {"cmd_set_p2p||uid-1234"}},
        {"SoftReboot", Qv_WifiSoftReboot, 0, {"cmd_soft_reboot||"}},
        {"HardReboot", Qv_WifiHardReboot, 0, {"cmd_hard_reboot||"}},
        {"GetSysStat", Qv_WifiGetSysStat, 0, {"cmd_get_sysstat||"}},
        // The chip stays silent here, so the getters give their no-answer results.
        {"GetNetStat", Qv_WifiGetNetStat, -1, {"cmd_get_netstat||"}},
        {"GetEvent", Qv_WifiGetEvent, 0, {"cmd_get_event||"}},
        {"GetTime", Qv_WifiGetTime, -1, {"cmd_get_time||"}},
        {"GetVersion", [] { return Qv_WifiGetVersion() ? 0 : -1; }, -1, {"cmd_get_version||"}},
        {"NullTextsRefused", [] { return Qv_WifiSetNetCfg(nullptr, "x") + Qv_WifiSetP2p(nullptr); }, -2, {}},
};
// clang-format on

class WifiCommand : public zercam::test::WifiLinkTest,
                    public testing::WithParamInterface<CommandCase> {};

TEST_P(WifiCommand, SendsItsExactText)
{
	const CommandCase &c = GetParam();
	// Silenced before the call, so that no answer can end a getter's wait early or change its
	// result.
	for (const char *command : {"cmd_get_netstat", "cmd_get_event", "cmd_get_time",
	                            "cmd_get_version", "cmd_get_sysstat"})
		sim.replies().silence(command);
	EXPECT_EQ(c.call(), c.result);
	// The relay's list is complete here: received_by_relay sends a marker after the call's own
	// commands and waits until it arrives. The whole list is compared, so an extra datagram fails
	// as well as a missing one.
	EXPECT_EQ(received_by_relay(), c.sent);
}

INSTANTIATE_TEST_SUITE_P(Commands, WifiCommand, testing::ValuesIn(kCases),
                         [](const auto &info) { return std::string(info.param.name); });

using WifiSysStat = zercam::test::WifiLinkTest;

TEST_F(WifiSysStat, GettersReturnTheLastAnswerAndTheFourthNegated)
{
	sim.replies().set("cmd_get_sysstat", {14, "0||2||3||5||"});
	// A value other than the answer's first field, so the 0 read below must come from the answer.
	hichannel_reply_state.sysstat1.store(1);
	EXPECT_EQ(Qv_WifiGetSysStat(), 0);
	// The question returns before the answer is handled on the receiver's thread, hence the wait.
	// The three checks below don't wait, so they rely on the fourth field being stored last.
	ASSERT_TRUE(eventually([] { return Qv_WifiSysStatGet4() == -5; }));
	EXPECT_EQ(Qv_WifiSysStatGet1(), 0);
	EXPECT_EQ(Qv_WifiSysStatGet2(), 2);
	EXPECT_EQ(Qv_WifiSysStatGet3(), 3);
}

// Negating -2147483648 doesn't fit in 32 bits, so the getter gives 2147483647 for it, the same as
// for -2147483647. The largest positive field negates without trouble.
TEST_F(WifiSysStat, FourthFieldAtTheSmallestNumberIsHeldToTheLargest)
{
	const struct {
		const char *field;
		int negated;
	} cases[] = {
	        {"-2147483648", INT32_MAX}, {"-2147483647", INT32_MAX}, {"2147483647", -INT32_MAX}};
	for (const auto &c : cases) {
		sim.push(14, std::string("1||2||3||") + c.field + "||");
		// The pushed reply is handled on another thread; without this the getter could still see
		// the previous row's value.
		sync_with_receiver();
		EXPECT_EQ(Qv_WifiSysStatGet4(), c.negated) << c.field;
	}
}

using WifiGetIp = zercam::test::WifiLinkTest;

TEST_F(WifiGetIp, StopsWaitingOnceConnected)
{
	EXPECT_EQ(Qv_WifiGetIp(), 0);
	const auto received = received_by_relay();
	// At least one link-state question and the final address question; this also keeps back()
	// below off an empty list.
	ASSERT_GE(received.size(), 2u);
	// Ten link-state questions and the address question would make 11, so fewer means that the
	// wait ended early.
	EXPECT_LT(received.size(), 11u) << "asked for the link state ten times";
	EXPECT_EQ(received.back(), "cmd_get_ip||");
	EXPECT_EQ(std::count(received.begin(), received.end(), "cmd_get_netstat||"),
	          static_cast<ptrdiff_t>(received.size() - 1));
}

TEST_F(WifiGetIp, WaitsForTheLinkThenAsksAnyway)
{
	sim.replies().silence("cmd_get_netstat");
	const auto start = std::chrono::steady_clock::now();
	EXPECT_EQ(Qv_WifiGetIp(), 0);
	// Ten unanswered questions in at least 5 s make about half a second for each.
	EXPECT_GE(std::chrono::steady_clock::now() - start, 5s);
	const auto received = received_by_relay();
	ASSERT_EQ(received.size(), 11u);
	EXPECT_EQ(std::count(received.begin(), received.end(), "cmd_get_netstat||"), 10);
	EXPECT_EQ(received.back(), "cmd_get_ip||");
}

} // namespace
