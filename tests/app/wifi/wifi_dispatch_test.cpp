// Replies of the chip, sent over loopback, drive the receiver's dispatcher.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "tests/app/wifi/wifi_fixture.h"
#include "tests/support/capture.h"

namespace {

using namespace std::chrono_literals;
using namespace qv;
using zercam::test::eventually;
using zercam::test::printed_by;
using zercam::test::version_text;

// Marks a field that the reply must leave as it was.
constexpr int32_t kUntouched = 77;

// The reply fields as plain numbers, for comparing a whole state at once. Each field defaults to
// the untouched mark, so a row names just the fields its reply should change, and the comparison
// also catches a handler that writes any other. A test marks the live state, sends the row's
// datagrams, waits for the receiver to handle them and then compares the state, the pending
// configuration and the printed lines.
struct ReplyState {
	int32_t netstat = kUntouched;
	int32_t event = kUntouched;
	int32_t sysstat1 = kUntouched;
	int32_t sysstat2 = kUntouched;
	int32_t sysstat3 = kUntouched;
	int32_t sysstat4 = kUntouched;
	int32_t time = kUntouched;
	bool operator==(const ReplyState &) const = default;
};

void PrintTo(const ReplyState &s, std::ostream *out)
{
	*out << "{netstat " << s.netstat << ", event " << s.event << ", sysstat " << s.sysstat1
	     << "/" << s.sysstat2 << "/" << s.sysstat3 << "/" << s.sysstat4 << ", time " << s.time
	     << "}";
}

// Loads the fields one after another, so the copy is consistent only once the receiver is idle;
// the test syncs first. The values must follow the member order of ReplyState: all are of one
// type, so a swap would still compile.
ReplyState current_state()
{
	const auto &s = hichannel_reply_state;
	return {s.netstat, s.event, s.sysstat1, s.sysstat2, s.sysstat3, s.sysstat4, s.time};
}

// Replaces the cleared state left by SetUp. Several rows expect a stored 0, which could not be
// told from a field that was never written if the fields started at 0.
void mark_untouched()
{
	for (auto *field : {&hichannel_reply_state.netstat, &hichannel_reply_state.event,
	                    &hichannel_reply_state.sysstat1, &hichannel_reply_state.sysstat2,
	                    &hichannel_reply_state.sysstat3, &hichannel_reply_state.sysstat4,
	                    &hichannel_reply_state.time})
		field->store(kUntouched);
}

// A datagram is one code byte followed by the text, without a terminating NUL: reply(3, "key") is
// 4 bytes long. The length limits in the table count the code byte too.
std::string reply(char code, const std::string &payload)
{
	return std::string(1, code) + payload;
}

// One or more datagrams sent in order, and all they should leave behind. Without a netcfg value,
// no configuration may be pending afterwards.
struct DispatchCase {
	const char *name;
	std::vector<std::string> datagrams;
	ReplyState state;
	std::optional<std::string> netcfg; // the pending configuration afterwards
	std::vector<std::string> printed;  // lines printed, in order
};

void PrintTo(const DispatchCase &c, std::ostream *out)
{
	*out << c.name;
}

// Payload of 1023 bytes ending in a single bar right behind the third field, so the parser stands
// on the buffer's last byte when it looks for the fourth.
std::string bar_runs_reply()
{
	// 6 + 1015 + 2 = 1023 bytes; the code byte brings the datagram to 1024.
	std::string payload = "1||2||" + std::string(1015, '|') + "3|";
	return reply(14, payload);
}

// clang-format off
const DispatchCase kWifiDispatchCases[] = {
        {"event key", {reply(3, "key")}, {.event = 2}, {}, {}},
        {"event pir before net", {reply(3, "pirnet")}, {.event = 0x20}, {}, {}},
        {"event net", {reply(3, "net")}, {.event = 0x10}, {}, {}},
        {"event other", {reply(3, "abc")}, {.event = 0}, {}, {}},
        {"event of 8 bytes without NUL", {"\x03xxxxkey"}, {.event = 2}, {}, {}},
        {"event of 9 bytes refused", {"\x03xxxxxkey"}, {}, {}, {"host_cmd_get_event_handle len=9 error"}},
        {"time", {reply(9, "1617000000")}, {.time = 1617000000}, {}, {}},
        {"time of 16 bytes without NUL", {"\t000001617000000"}, {.time = 1617000000}, {}, {}},
        {"time of 17 bytes refused", {"\t0000001617000000"}, {}, {}, {"host_cmd_get_time_handle len=17 error"}},
        {"time beyond 32 bits held to the largest", {reply(9, "99999999999")}, {.time = INT32_MAX}, {}, {}},
        {"netstat connected", {reply(10, "connected")}, {.netstat = 1}, {}, {}},
        {"netstat disconnect", {reply(10, "disconnect")}, {.netstat = 2}, {}, {}},
        {"netstat both counts as connected", {reply(10, "disconnected")}, {.netstat = 1}, {}, {}},
        {"netstat other", {reply(10, "down")}, {.netstat = 0}, {}, {}},
        {"netstat of 1024 bytes without NUL", {reply(10, std::string(1014, 'x') + "connected")}, {.netstat = 1}, {}, {}},
        {"sysstat four fields", {reply(14, "1||2||3||4||")}, {.sysstat1 = 1, .sysstat2 = 2, .sysstat3 = 3, .sysstat4 = 4}, {}, {}},
        {"sysstat first field reduced to one", {reply(14, "9||0||-3||5||")}, {.sysstat1 = 1, .sysstat2 = 0, .sysstat3 = -3, .sysstat4 = 5}, {}, {}},
        {"sysstat stops at the missing third field",
         {reply(14, "7||x")},
         {.sysstat1 = 1, .sysstat2 = 0},
         {},
         {"return param pc_arg is null!", "host_cmd_get_sysstat_handle parse error"}},
        {"sysstat of 1024 bytes ending in a single bar",
         {bar_runs_reply()},
         {.sysstat1 = 1, .sysstat2 = 2, .sysstat3 = 0},
         {},
         {"return param pc_arg is null!", "host_cmd_get_sysstat_handle parse error"}},
        {"sysstat field of 64 characters is too long",
         {reply(14, std::string(64, '1') + "||2||3||4||")},
         {},
         {},
         {"ul_pos >= WLAN_CMD_NAME_MAX_LEN, ul_pos 64!",
          "host_cmd_get_sysstat_handle parse error"}},
        {"netcfg becomes pending", {reply(17, "home||secret||")}, {}, "home||secret||", {"host_cmd_get_netcfg_handle buf=home||secret||"}},
        {"second netcfg while one is pending is dropped",
         {reply(17, "first"), reply(17, "second")},
         {},
         "first",
         {"host_cmd_get_netcfg_handle buf=first", "host_cmd_get_netcfg_handle buf=second"}},
        {"unknown code", {reply(42, "connected")}, {}, {}, {}},
        {"negative code", {reply(-10, "connected")}, {}, {}, {}},
        {"length 0", {""}, {}, {}, {"link_cust_rec_cb error len=0"}},
        {"code only", {reply(10, "")}, {.netstat = 0}, {}, {}},
};
// clang-format on

class WifiDispatch : public zercam::test::WifiLinkTest,
                     public testing::WithParamInterface<DispatchCase> {};

// Splits at newlines and drops them: "a\nb\n" gives "a" and "b". Text after the last newline is
// left out, and an empty text gives no lines.
std::vector<std::string> lines_of(const std::string &text)
{
	std::vector<std::string> lines;
	size_t start = 0;
	for (size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1)
		lines.push_back(text.substr(start, end - start));
	return lines;
}

TEST_P(WifiDispatch, RepliesSetTheReplyState)
{
	const DispatchCase &c = GetParam();
	mark_untouched();
	const std::string printed = printed_by([&] {
		// Sent raw, code byte included, which lets a row send a datagram of length 0.
		for (const auto &datagram : c.datagrams)
			sim.inject(datagram);
		// Inside the capture, because the handlers print on the receiver's thread: the capture
		// must not end before the last datagram is handled.
		sync_with_receiver();
	});

	EXPECT_EQ(current_state(), c.state);
	// Taking also empties the pending slot, so it can be read just once. With two configurations
	// sent in a row, the first is the one found here.
	EXPECT_EQ(hichannel_take_netcfg(), c.netcfg);
	// The marker's own line comes last.
	std::vector<std::string> lines = lines_of(printed);
	// Stops the test here if nothing was printed, since pop_back on an empty vector is undefined.
	ASSERT_FALSE(lines.empty());
	lines.pop_back();
	EXPECT_EQ(lines, c.printed);
}

INSTANTIATE_TEST_SUITE_P(Replies, WifiDispatch, testing::ValuesIn(kWifiDispatchCases),
                         [](const auto &info) {
	                         // GoogleTest takes only letters, digits and underscores in these
	                         // names, so "event pir before net" becomes "event_pir_before_net".
	                         // Two rows that differ only in punctuation would clash.
	                         std::string name = info.param.name;
	                         for (char &c : name)
		                         if (!isalnum(static_cast<unsigned char>(c)))
			                         c = '_';
	                         return name;
                         });

using WifiVersionReply = zercam::test::WifiLinkTest;

TEST_F(WifiVersionReply, KeepsTheFirst31Characters)
{
	const std::string forty(40, 'v');
	bool replied = false;
	const std::string printed = printed_by([&] {
		sim.push(18, forty);
		// Kept for a check outside, as a failing ASSERT in here would leave only the lambda and
		// not the test.
		replied = eventually([] { return !version_text().empty(); });
	});
	ASSERT_TRUE(replied);
	EXPECT_EQ(version_text(), forty.substr(0, 31));
	// The printed line carries all 40 characters; only the stored text is cut.
	EXPECT_EQ(printed, "host_cmd_get_version_handle " + forty + "\n");
}

TEST_F(WifiVersionReply, TextEndsAtItsFirstNul)
{
	// The explicit length of 7 keeps the NUL and the text behind it; built from the literal alone,
	// the string would end at "1.2" and the test would show nothing.
	sim.push(18, std::string("1.2\0xyz", 7));
	ASSERT_TRUE(eventually([] { return !version_text().empty(); }));
	EXPECT_EQ(version_text(), "1.2");
}

} // namespace
