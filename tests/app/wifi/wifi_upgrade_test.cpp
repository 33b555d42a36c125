// Firmware upgrades streamed to the relay stand-in, which rebuilds the image.
#include <sys/socket.h>

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "qv_wifi.h"
#include "tests/app/wifi/wifi_fixture.h"
#include "tests/support/capture.h"
#include "tests/support/temp_root.h"

namespace {

using namespace std::chrono_literals;
using namespace qv;
using zercam::test::printed_by;

// Writes small images to a temporary file, upgrades from them and compares the datagrams the relay
// received with a start frame, data frames of up to 200 image bytes and an end frame. The failure
// tests expect -1 and no end frame. The refusal tests install a sender of their own, which shares
// an attempt counter and a refusal range with the test through file-level atomics, so these are
// set before it is installed.
const std::string kStart = "cmd_upg||start_upg||";
const std::string kEnd = "cmd_upg||end_upg||";

// The framing adds 9 bytes in front and 2 behind: a full piece of 200 gives 211 bytes, a rest of
// 50 gives 61.
std::string data_frame(const std::string &piece)
{
	return "cmd_upg||" + piece + "||";
}

class WifiUpgrade : public zercam::test::WifiLinkTest {
protected:
	explicit WifiUpgrade(wifisim::Options options = {}) : WifiLinkTest(std::move(options)) {}

	std::string write_image(const std::string &content)
	{
		const std::string path = root.path() + "/WIFI.bin";
		// The temporary stream is closed at the end of this statement, so the bytes are in the
		// file before its path is handed out.
		std::ofstream(path, std::ios::binary | std::ios::trunc) << content;
		return path;
	}

	zercam::test::TempRoot root;
};

struct FramesCase {
	const char *name;
	std::string image;
	std::vector<size_t> frame_lengths;
};

void PrintTo(const FramesCase &c, std::ostream *out)
{
	*out << c.name;
}

// The zero byte is added as a char because a string literal would be cut there. 5 + 1 + 194 bytes
// make exactly one full piece.
const std::string kWithNulAtSixth = std::string("abcde") + '\0' + std::string(194, 'f');

// Bars in the image count as plain data: 6 + 300 = 306 bytes split into 200 and 106, framed as 211
// and 117. An empty image has no data frame at all.
const FramesCase kFrameCases[] = {
        {"Bytes450", std::string(450, 'x'), {211, 211, 61}},
        {"Empty", "", {}},
        {"Exactly200", std::string(200, 'y'), {211}},
        {"NulInTheSixthByteSentWhole", kWithNulAtSixth, {211}},
        {"BarsInsideTheData", "a||b||" + std::string(300, '|'), {211, 117}},
};

// The fixture already derives from testing::Test, so the parameter comes from WithParamInterface;
// TestWithParam would bring in a second Test base.
class WifiUpgradeFrames : public WifiUpgrade, public testing::WithParamInterface<FramesCase> {};

TEST_P(WifiUpgradeFrames, StartDataFramesEnd)
{
	const FramesCase &c = GetParam();
	EXPECT_EQ(printed_by([&] { EXPECT_EQ(Qv_WifiUpgrade(write_image(c.image).c_str()), 0); }),
	          "start zer3861 upg\nend zer3861 upg\n");

	// The datagrams reach the relay asynchronously, so the received list is read only after the
	// upgrade is reported.
	const auto report = sim.wait_for_upgrade(1, 5s);
	ASSERT_TRUE(report);
	std::vector<std::string> expected = {kStart};
	for (size_t offset = 0; offset < c.image.size(); offset += 200)
		expected.push_back(data_frame(c.image.substr(offset, 200)));
	expected.push_back(kEnd);
	const auto received = sim.received();
	EXPECT_EQ(received, expected);
	std::vector<size_t> lengths;
	// Leaves out the start and end frames. Adding to i instead of subtracting from size() keeps an
	// empty list from wrapping around.
	for (size_t i = 1; i + 1 < received.size(); i++)
		lengths.push_back(received[i].size());
	EXPECT_EQ(lengths, c.frame_lengths);
	EXPECT_EQ(sim.upgrade_image(), c.image);
	EXPECT_EQ(report->protocol_errors, 0u);
}

INSTANTIATE_TEST_SUITE_P(Images, WifiUpgradeFrames, testing::ValuesIn(kFrameCases),
                         [](const auto &info) { return std::string(info.param.name); });

TEST_F(WifiUpgrade, MissingFileFailsAfterTheStartFrame)
{
	const std::string path = root.path() + "/absent.bin";
	EXPECT_EQ(printed_by([&] { EXPECT_EQ(Qv_WifiUpgrade(path.c_str()), -1); }),
	          "open upg file " + path + " error\n");
	EXPECT_EQ(received_by_relay(), std::vector<std::string>{kStart});
}

TEST_F(WifiUpgrade, UnreadableFileStopsWithoutTheEndFrame)
{
	// The path is a directory: opening it succeeds, hence the start line, and the first read
	// fails.
	EXPECT_EQ(printed_by([&] { EXPECT_EQ(Qv_WifiUpgrade(root.path().c_str()), -1); }),
	          "start zer3861 upg\nread upg file " + root.path() + " error:Is a directory\n");
	EXPECT_EQ(received_by_relay(), std::vector<std::string>{kStart});
}

// Test seam: the datagram sender refuses the datagrams numbered in [first, last).
std::atomic<int> datagrams_tried{0};
std::atomic<int> refuse_first{0};
std::atomic<int> refuse_last{0};

ssize_t refusing_sender(int fd, const void *buf, size_t len, int flags)
{
	// Numbers count from 0 and include retries, so each refused attempt uses up one number of the
	// range.
	const int number = datagrams_tried++;
	if (number >= refuse_first && number < refuse_last) {
		errno = ENOBUFS;
		return -1;
	}
	return send(fd, buf, len, flags);
}

struct RefusalCase {
	const char *name;
	int refused; // attempts refused from the third datagram on
	int result;
	size_t frames_received; // start frame and data frames included
	bool end_frame;
};

void PrintTo(const RefusalCase &c, std::ostream *out)
{
	*out << c.name;
}

// The 450-byte image needs three data frames. With 3 refusals, attempts 2 to 4 fail and the second
// data frame goes out as attempt 5, giving 4 frames before the end frame. With 1000, only the
// start frame and the first data frame get through.
const RefusalCase kRefusalCases[] = {
        {"BriefRefusalIsRetried", 3, 0, 4, true},
        {"LastingRefusalStopsTheUpgrade", 1000, -1, 2, false},
};

class WifiUpgradeRefused : public WifiUpgrade, public testing::WithParamInterface<RefusalCase> {
protected:
	void TearDown() override { hichannel_set_datagram_sender(nullptr); }
};

TEST_P(WifiUpgradeRefused, NeverReportsAGappedImageAsSent)
{
	const RefusalCase &c = GetParam();
	const std::string image(450, 'z');
	const std::string path = write_image(image);
	datagrams_tried = 0;
	refuse_first = 2;
	refuse_last = 2 + c.refused;
	hichannel_set_datagram_sender(refusing_sender);
	const std::string printed =
	        printed_by([&] { EXPECT_EQ(Qv_WifiUpgrade(path.c_str()), c.result); });
	hichannel_set_datagram_sender(nullptr);
	EXPECT_NE(printed.find("SAMPLE_CLIENT: sendto error:No buffer space available"),
	          std::string::npos);
	EXPECT_EQ(printed.find("upg frame could not be sent, upgrade stopped") != std::string::npos,
	          !c.end_frame);

	const auto received = received_by_relay();
	// This must stop the test on a mismatch: the expected count is never 0, so back() below has an
	// element to return.
	ASSERT_EQ(received.size(), c.frames_received + (c.end_frame ? 1 : 0));
	EXPECT_EQ(received.back() == kEnd, c.end_frame);
	if (c.end_frame) {
		EXPECT_EQ(sim.upgrade_image(), image);
	}
}

INSTANTIATE_TEST_SUITE_P(Sender, WifiUpgradeRefused, testing::ValuesIn(kRefusalCases),
                         [](const auto &info) { return std::string(info.param.name); });

} // namespace
