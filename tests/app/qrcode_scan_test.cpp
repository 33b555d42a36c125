// The QR-code scan against mediasim's frames, which carry codes drawn by an encoder independent of
// the reader: texts come back byte for byte, the chip's pushed configuration ends the scan, bad
// frames and refused fetches are survived, and every start has its stop and every frame fetched
// goes back.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstddef>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "app/wifi/wifi_reply_state.h"
#include "qv_qrcode.h"
#include "tests/app/qr_scan_fixture.h"

namespace {

using namespace std::chrono_literals;
using namespace qv;
using mediasim::ReplyFault;
using sync_test::kFrames;
using testing::HasSubstr;
using testing::Not;

using qv_test::kHeight;
using qv_test::kWidth;
using qv_test::QrScanTest;
using qv_test::ScanRun;

// Reads each text through a fresh fixture and compares the caller's buffer and the printed line
// with the exact bytes that were drawn.
TEST_F(QrScanTest, TextsComeBackByteForByte)
{
	// The Latin-1 row is not valid UTF-8, since \xe9 is followed by a space or a plain letter. A
	// reader that converted character sets would change its bytes and fail here.
	const std::string rows[] = {
	        "WIFI:S:home-net;T:WPA;P:secret-42;;",
	        "Caf\xc3\xa9 \xe2\x98\x95 \xe7\xbd\x91\xe7\xbb\x9c||p\xc3\xa4ss", // UTF-8
	        "caf\xe9 r\xe9seau",                                              // Latin-1 bytes
	        std::string(200, 'k'),
	};
	for (const auto &text : rows) {
		SCOPED_TRACE(text);
		show({text});
		ScanRun run = scan();
		EXPECT_EQ(run.result, 0);
		EXPECT_EQ(run.text, text);
		EXPECT_THAT(run.printed, HasSubstr("Get QRCode=" + text));
		expect_balanced();
		// Resetting the fixture by hand keeps one row's requests out of the next row's balance
		// check. The last SetUp leaves a live fixture for the framework's own TearDown.
		TearDown();
		SetUp();
	}
}

TEST_F(QrScanTest, TextsAtTheBufferSizeAreSkippedForOnesThatFit)
{
	// Whichever code zbar reads first, only the short one fits 16 bytes with its terminator.
	const std::string fits = "net-0123456789a";
	// Sixteen letters need 17 bytes with the terminator, one too many. The other text is 15
	// characters and fills the 16 bytes exactly.
	show({std::string(16, 'L'), fits});
	ScanRun run = scan(16);
	EXPECT_EQ(run.result, 0);
	EXPECT_EQ(run.text, fits);
	expect_balanced();
}

TEST_F(QrScanTest, CodesThatNeverFitKeepTheScanGoingUntilThePush)
{
	show({std::string(40, 'L')});
	// The offer comes from another thread because scan() blocks. Waiting for three fetches shows
	// that an unreadably long code neither ends the scan nor stops later frames from being
	// fetched.
	auto pusher = after_fetches(3, [] { wifi_netcfg_offer("pushed"); });
	ScanRun run = scan(32);
	pusher.join();
	EXPECT_EQ(run.result, 0);
	EXPECT_EQ(run.text, "pushed");
	EXPECT_THAT(run.printed, HasSubstr("Input QRCode buf too short"));
	EXPECT_THAT(run.printed, Not(HasSubstr("Get QRCode")));
	expect_balanced();
}

TEST_F(QrScanTest, CodesHoldingANulAreSkippedForALaterText)
{
	// The explicit length matters: built from the bare literal, the string would end at the first
	// NUL, as WIFI:S:ab, and no NUL would be drawn.
	const std::string with_nul("WIFI:S:ab\0cd;P:x;;", 19);
	// clang-format off
	const struct {
		const char *name;
		std::vector<std::string> codes;
		size_t push_after_fetches; // 0: no push
		const char *returned;
	} rows[] = {
	        // zbar meets this picture's second code first: the NUL one, which must not end the scan.
	        {"beside a code without one", {"WIFI:S:home;P:x;;", with_nul}, 0, "WIFI:S:home;P:x;;"},
	        {"alone until the chip's push", {with_nul}, 3, "pushed"},
	};
	// clang-format on
	for (const auto &row : rows) {
		SCOPED_TRACE(row.name);
		show(row.codes);
		// Stays empty for a row without a push, so that row can end only by reading its code.
		std::jthread pusher;
		if (row.push_after_fetches)
			pusher = after_fetches(row.push_after_fetches,
			                       [] { wifi_netcfg_offer("pushed"); });
		ScanRun run = scan();
		EXPECT_EQ(run.result, 0);
		EXPECT_EQ(run.text, row.returned);
		EXPECT_THAT(run.printed, HasSubstr("QRCode holds a NUL byte, skipped\n"));
		// The searched text stops where the NUL stands, so it would also catch a line cut short
		// there.
		EXPECT_THAT(run.printed, Not(HasSubstr("Get QRCode=WIFI:S:ab")));
		// Assigning an empty jthread joins the running one, so the pusher is finished before the
		// fixture it watches is taken down.
		pusher = {};
		expect_balanced();
		TearDown();
		SetUp();
	}
}

TEST_F(QrScanTest, APushWinsOverACodeOfTheSameFrame)
{
	show({"code-in-frame"});
	// Offered before the scan starts, yet the frame's code is still printed below: the push is
	// taken after the first frame is decoded, and replaces its text.
	ASSERT_TRUE(wifi_netcfg_offer("ssid||password||"));
	ScanRun run = scan();
	EXPECT_EQ(run.result, 0);
	EXPECT_EQ(run.text, "ssid||password||");
	EXPECT_THAT(run.printed, HasSubstr("Get QRCode=code-in-frame"));
	EXPECT_EQ(frame_requests(VOV_SYNC_MSG_FS_GETFRAME), 1u);
	expect_balanced();
}

TEST_F(QrScanTest, APushThatDoesNotFitIsDroppedAndTheCodeReturned)
{
	show({"code-in-frame"});
	// 64 characters need 65 bytes, and the buffer has 32.
	ASSERT_TRUE(wifi_netcfg_offer(std::string(64, 'p')));
	ScanRun run = scan(32);
	EXPECT_EQ(run.result, 0);
	EXPECT_EQ(run.text, "code-in-frame");
	EXPECT_THAT(run.printed, HasSubstr("Input QRCode buf too short"));
	// The oversized push was consumed, not left waiting for a later scan to trip over.
	EXPECT_FALSE(hichannel_take_netcfg());
	expect_balanced();
}

TEST_F(QrScanTest, APushEndsAScanOfBlankFrames)
{
	show({});
	auto pusher = after_fetches(2, [] { wifi_netcfg_offer("late push"); });
	ScanRun run = scan();
	pusher.join();
	EXPECT_EQ(run.result, 0);
	EXPECT_EQ(run.text, "late push");
	EXPECT_THAT(run.printed, Not(HasSubstr("Get QRCode")));
	// A lower bound, as more frames may be fetched before the scan notices the offer.
	EXPECT_GE(frame_requests(VOV_SYNC_MSG_FS_GETFRAME), 2u);
	expect_balanced();
}

TEST_F(QrScanTest, FramesWhoseSidesDoNotFitTheirSizeAreReleasedUnread)
{
	const struct {
		const char *name;
		int32_t width;
		int32_t height;
	} rows[] = {
	        {"no width", 0, kHeight},
	        {"negative height", kWidth, -1},
	        {"wider than the frame", 1000, kHeight},
	        // 65536 x 65536 is 0 in 32 bits.
	        {"sides whose product wraps", 65536, 65536},
	};
	for (const auto &row : rows) {
		SCOPED_TRACE(row.name);
		show({"after-bad-frame"});
		// Only the first reply is patched. The second frame is intact and gives the text, which
		// makes the two releases expected below: the bad frame's and the good one's.
		service_->faults().add(VOV_SYNC_MSG_FS_GETFRAME, kFrames,
		                       ReplyFault{}
		                               .patch(offsetof(FrameInfo, width), row.width)
		                               .patch(offsetof(FrameInfo, height), row.height));
		ScanRun run = scan();
		EXPECT_EQ(run.result, 0);
		EXPECT_EQ(run.text, "after-bad-frame");
		EXPECT_THAT(run.printed, HasSubstr("does not fit"));
		expect_balanced();
		EXPECT_EQ(frame_requests(VOV_SYNC_MSG_FS_RELEASEFRAME), 2u);
		TearDown();
		SetUp();
	}
}

TEST_F(QrScanTest, RefusedFramesAreAskedForAgainOnceASecond)
{
	show({"after-refusals"});
	for (int i = 0; i < 2; i++)
		service_->faults().add(VOV_SYNC_MSG_FS_GETFRAME, kFrames, ReplyFault::refused());
	ScanRun run = scan();
	EXPECT_EQ(run.result, 0);
	EXPECT_EQ(run.text, "after-refusals");
	size_t failures = 0;
	// Stepping one past each match keeps find from returning the same line forever.
	for (size_t at = 0;
	     (at = run.printed.find(":VOV_SYNC_MSG_FS_GETFRAME failed\n", at)) != std::string::npos;
	     at++)
		failures++;
	EXPECT_EQ(failures, 2u);
	EXPECT_THAT(run.printed, HasSubstr("Qv_QRCodeScan("));
	// Two pauses of a second; only the lower bound is the scan's own.
	EXPECT_GE(run.took, 1.9s);
	// Each refusal is followed by a new start: two refused tries and the one that succeeds make
	// three.
	EXPECT_EQ(frame_requests(VOV_SYNC_MSG_FS_STARTFRAME), 3u);
	expect_balanced();
}

TEST_F(QrScanTest, APushIsTakenWhileFramesAreRefused)
{
	show({});
	// At about a second per refusal, a hundred outlast the push by far, so the scan must look for
	// it on the failure path too.
	for (int i = 0; i < 100; i++)
		service_->faults().add(VOV_SYNC_MSG_FS_GETFRAME, kFrames, ReplyFault::refused());
	auto pusher = after_fetches(1, [] { wifi_netcfg_offer("pushed while refused"); });
	ScanRun run = scan();
	pusher.join();
	EXPECT_EQ(run.result, 0);
	EXPECT_EQ(run.text, "pushed while refused");
	EXPECT_THAT(run.printed, HasSubstr("VOV_SYNC_MSG_FS_GETFRAME failed"));
	expect_balanced();
}

TEST_F(QrScanTest, ABufferThatHoldsNoTextFailsAtOnceAndLeavesThePush)
{
	show({"unused"});
	ASSERT_TRUE(wifi_netcfg_offer("kept"));
	// The marker shows that a refused call writes nothing, not even a terminator, which is all
	// that one byte could hold.
	char one[1] = {'x'};
	EXPECT_EQ(Qv_QRCodeScan(nullptr, 64), -1);
	EXPECT_EQ(Qv_QRCodeScan(one, 1), -1);
	EXPECT_EQ(Qv_QRCodeScan(one, 0), -1);
	EXPECT_EQ(Qv_QRCodeScan(one, -5), -1);
	EXPECT_EQ(one[0], 'x');
	// The arguments are checked before the push is taken or a frame started, so the offer is still
	// there for a later call.
	EXPECT_EQ(hichannel_take_netcfg(), "kept");
	EXPECT_EQ(frame_requests(VOV_SYNC_MSG_FS_STARTFRAME), 0u);
}

} // namespace
