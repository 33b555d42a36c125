/*
 * Runs QR-code scans against a simulated media service whose frames show a chosen picture. A case
 * calls show() or show_picture() to start the service, then scan(), and expect_balanced() compares
 * the journal's requests afterwards. after_fetches() lets a case act in the middle of a scan.
 */
#include "tests/app/qr_scan_fixture.h"

#include <cstring>
#include <utility>

#include "app/wifi/wifi_reply_state.h"
#include "qv_qrcode.h"
#include "tests/support/capture.h"
#include "tools/mediasim/qr_picture.h"

namespace qv_test {

using namespace std::chrono_literals;
using namespace qv;
using sync_test::kFrames;

void QrScanTest::SetUp()
{
	SyncRequestTest::SetUp();
	hichannel_take_netcfg();
	// A scan that hangs is ended the way the chip ends it.
	on_hang([] { wifi_netcfg_offer("hung"); });
}

void QrScanTest::TearDown()
{
	hichannel_take_netcfg();
	SyncRequestTest::TearDown();
}

void QrScanTest::show(std::vector<std::string> texts)
{
	show_picture(mediasim::qr_picture(kWidth, kHeight, std::move(texts)));
}

void QrScanTest::show_picture(mediasim::FramePicture picture, int width, int height)
{
	mediasim::MediaOptions options;
	options.frame_width = width;
	options.frame_height = height;
	options.frame_picture = std::move(picture);
	start(options);
}

ScanRun QrScanTest::scan(int size)
{
	// The filler makes a missing terminator visible: the text then runs on into the x's, and
	// strnlen keeps the read within the buffer.
	std::vector<char> buf(static_cast<size_t>(size), 'x');
	ScanRun run;
	auto begin = std::chrono::steady_clock::now();
	run.printed =
	        zercam::test::printed_by([&] { run.result = Qv_QRCodeScan(buf.data(), size); });
	run.took = std::chrono::steady_clock::now() - begin;
	run.text.assign(buf.data(), strnlen(buf.data(), buf.size()));
	return run;
}

size_t QrScanTest::frame_requests(uint32_t code)
{
	size_t count = 0;
	for (const auto &entry : service_->journal().entries())
		count += entry.chn_type == kFrames && entry.code == code;
	return count;
}

void QrScanTest::expect_balanced()
{
	// The counts below are only final once the service has handled everything sent before.
	barrier();
	EXPECT_EQ(frame_requests(VOV_SYNC_MSG_FS_STARTFRAME),
	          frame_requests(VOV_SYNC_MSG_FS_STOPFRAME));
	EXPECT_EQ(handlers_->outstanding(kFrames), 0u);
	EXPECT_EQ(handlers_->bogus_releases(), 0u);
}

std::jthread QrScanTest::after_fetches(size_t count, std::function<void()> when)
{
	return std::jthread([this, count, when = std::move(when)](std::stop_token stop) {
		// Each new journal entry prompts a recount. A stop is noticed only when a second passes
		// without one, so the join may take that long, and the action is then skipped.
		while (frame_requests(VOV_SYNC_MSG_FS_GETFRAME) < count)
			if (!service_->journal().wait_for_size(service_->journal().size() + 1,
			                                       1s) &&
			    stop.stop_requested())
				return;
		when();
	});
}

} // namespace qv_test
