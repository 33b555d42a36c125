// The QR-code scan's cases share mediasim showing a picture on every frame, a scan as the SDK user
// calls it, and the check that the scan gave back all it took from the service.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "tests/sync/request_fixture.h"
#include "tools/mediasim/media_handlers.h"

namespace qv_test {

constexpr int kWidth = 640;
constexpr int kHeight = 360;

struct ScanRun {
	int result = 0;
	std::string text;
	std::string printed;
	std::chrono::duration<double> took{};
};

class QrScanTest : public sync_test::SyncRequestTest {
protected:
	void SetUp() override;
	void TearDown() override;

	// mediasim's frames show TEXTS as codes.
	void show(std::vector<std::string> texts);
	// mediasim's frames, WIDTH x HEIGHT, show PICTURE.
	void show_picture(mediasim::FramePicture picture, int width = kWidth, int height = kHeight);

	// Qv_QRCodeScan into a buffer of SIZE bytes.
	ScanRun scan(int size = 256);

	size_t frame_requests(uint32_t code);

	// Once the service has seen all the scan sent: each start has its stop, and no frame is
	// kept or given back twice.
	void expect_balanced();

	// Runs WHEN in a thread of its own once the service took COUNT frame fetches; a scan that
	// ended sooner leaves the thread to its owner's stop.
	std::jthread after_fetches(size_t count, std::function<void()> when);
};

} // namespace qv_test
