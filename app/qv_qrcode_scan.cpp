// The QR-code scan of network set-up: frames of the frame channel read in place by the QR reader,
// until a code fits the caller's buffer or the Wi-Fi chip pushes a network configuration.
#include "qv_qrcode.h"

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string_view>
#include <thread>

#include "app/frame_channel.h"
#include "app/qr_scanner.h"
#include "app/wifi/wifi_reply_state.h"
#include "vov_sync.h"

namespace qv {

namespace {

constexpr const char *kFunction = "Qv_QRCodeScan";
// A media service that refuses frames is asked again once a second.
constexpr auto kRefusedFrameRetryPause = std::chrono::seconds(1);

class ScanTarget {
public:
	ScanTarget(char *buf, int size) : buf_(buf), size_(static_cast<size_t>(size)) {}

	// Copies TEXT with its terminator when it is shorter than the buffer.
	bool take(std::string_view text)
	{
		if (text.size() >= size_)
			return false;
		std::memcpy(buf_, text.data(), text.size());
		buf_[text.size()] = '\0';
		return true;
	}

	// Takes the configuration the chip pushed, if one is pending and fits; one that does not
	// fit is dropped all the same.
	bool take_pushed()
	{
		auto pushed = hichannel_take_netcfg();
		if (!pushed)
			return false;
		if (take(*pushed))
			return true;
		std::printf("Input QRCode buf too short");
		return false;
	}

private:
	char *buf_;
	size_t size_;
};

// Scans FRAME for the first code that fits; true when one was taken.
bool scan_frame(QrScanner &scanner, const FrameInfo &frame, ScanTarget &target)
{
	// zbar reads the frame's first width x height bytes as its luma plane.
	if (!frame_luma_fits(frame)) {
		std::printf("%s(%d):frame %dx%d does not fit its %d bytes\n", kFunction, __LINE__,
		            frame.width, frame.height, frame.size);
		return false;
	}
	bool found = false;
	scanner.scan(static_cast<const unsigned char *>(frame.virAddr),
	             static_cast<uint32_t>(frame.width), static_cast<uint32_t>(frame.height),
	             [&](std::string_view text) {
		             // The caller reads the text up to its terminator: a code that holds
		             // a NUL would come back cut, as a network that does not exist.
		             if (text.find('\0') != std::string_view::npos) {
			             std::puts("QRCode holds a NUL byte, skipped");
			             return false;
		             }
		             if (!target.take(text)) {
			             std::printf("Input QRCode buf too short");
			             return false;
		             }
		             std::printf("Get QRCode=%.*s", static_cast<int>(text.size()),
		                         text.data());
		             found = true;
		             return true;
	             });
	return found;
}

int qr_code_scan(char *buf, int size)
{
	QrScanner scanner;
	if (!scanner.valid()) {
		std::printf("%s(%d):zbar_image_scanner_create failed\n", kFunction, __LINE__);
		return -1;
	}
	ScanTarget target(buf, size);
	for (;;) {
		if (frame_channel_request(VOV_SYNC_MSG_FS_STARTFRAME, nullptr, 0) != 0) {
			std::printf("%s(%d):VOV_SYNC_MSG_FS_STARTFRAME failed\n", kFunction,
			            __LINE__);
			if (target.take_pushed())
				return 0;
			std::this_thread::sleep_for(kRefusedFrameRetryPause);
			continue;
		}
		FrameInfo frame{};
		if (frame_channel_request(VOV_SYNC_MSG_FS_GETFRAME, &frame, sizeof frame) != 0) {
			std::printf("%s(%d):VOV_SYNC_MSG_FS_GETFRAME failed\n", kFunction,
			            __LINE__);
			// The start above was taken: it is balanced before the pause.
			frame_channel_stop(kFunction, __LINE__);
			if (target.take_pushed())
				return 0;
			std::this_thread::sleep_for(kRefusedFrameRetryPause);
			continue;
		}
		const bool found = scan_frame(scanner, frame, target);
		frame_channel_request(VOV_SYNC_MSG_FS_RELEASEFRAME, &frame, sizeof frame);
		frame_channel_stop(kFunction, __LINE__);
		// The chip's configuration replaces a code of the same frame.
		if (target.take_pushed() || found)
			return 0;
	}
}

} // namespace

} // namespace qv

using namespace qv;

extern "C" int Qv_QRCodeScan(char *buf, int size)
{
	if (!buf || size < 2)
		return -1;
	return qr_code_scan(buf, size);
}
