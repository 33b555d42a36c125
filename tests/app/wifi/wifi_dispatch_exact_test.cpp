// Replies handed straight to the dispatcher in a buffer of exactly their length plus the
// terminator, as the fuzz target does, so the sanitizer sees any read past a reply's end. Inputs
// that once broke the dispatcher stay here as rows.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "app/wifi/wifi_reply_handlers.h"
#include "app/wifi/wifi_reply_state.h"
#include "tests/support/capture.h"

namespace {

using namespace qv;

struct ExactCase {
	const char *name;
	std::string datagram;
	int32_t sysstat1;
	int32_t sysstat2;
	std::string printed;
};

void PrintTo(const ExactCase &c, std::ostream *out)
{
	*out << c.name;
}

// clang-format off
const ExactCase kWifiDispatchExactCases[] = {
        // Found by the fuzz target: a first field closed by a single bar at the reply's last
        // byte: the step behind the separator would land past the terminator, so the second
        // field starts on the terminator instead.
        {"FirstFieldEndsOnTheLastByte", std::string("\x0e\x2c\x13\x0e\x7c", 5), 0, -1,
         "return param pc_arg is null!\nhost_cmd_get_sysstat_handle parse error\n"},
        {"BarRunAtTheEnd", std::string("\x0e\x35||||", 5), 1, 0, "return param pc_arg is null!\nhost_cmd_get_sysstat_handle parse error\n"},
        {"CodeOnly", std::string("\x0e", 1), -1, -1, "return param pc_arg is null!\nhost_cmd_get_sysstat_handle parse error\n"},
};
// clang-format on

class WifiDispatchExact : public testing::TestWithParam<ExactCase> {};

TEST_P(WifiDispatchExact, ReadsNothingPastTheReply)
{
	const ExactCase &c = GetParam();
	hichannel_reply_state.sysstat1.store(-1);
	hichannel_reply_state.sysstat2.store(-1);
	std::vector<char> buf(c.datagram.size() + 1, '\0');
	std::memcpy(buf.data(), c.datagram.data(), c.datagram.size());
	EXPECT_EQ(zercam::test::printed_by([&] {
		          link_cust_rec_cb(buf.data(), static_cast<int>(c.datagram.size()));
	          }),
	          c.printed);
	EXPECT_EQ(hichannel_reply_state.sysstat1.load(), c.sysstat1);
	EXPECT_EQ(hichannel_reply_state.sysstat2.load(), c.sysstat2);
}

INSTANTIATE_TEST_SUITE_P(Replies, WifiDispatchExact, testing::ValuesIn(kWifiDispatchExactCases),
                         [](const auto &info) { return std::string(info.param.name); });

} // namespace
