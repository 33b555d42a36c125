// Streams a firmware image to the Wi-Fi chip in pieces of at most 200 bytes.
#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string_view>
#include <thread>

#include "app/wifi_command.h"
#include "platform/unique_fd.h"
#include "qv_wifi.h"

namespace {

constexpr std::string_view kFramePrefix = "cmd_upg||";
constexpr std::string_view kFrameEnd = "||";
constexpr size_t kPieceSize = 200;
constexpr size_t kFrameMax = kFramePrefix.size() + kPieceSize + kFrameEnd.size();

// The relay drops datagrams silently once its socket buffer is full, and nothing tells the
// sender. A default-size buffer (about 208 KiB) holds some 160 frames; with this gap between
// frames (about 1.1 ms with the wake-up) a relay that reads continuously may be kept off the CPU
// for over 150 ms without losing one, which covers a machine loaded by other programs. A 1 MiB
// image then takes about 6 s.
constexpr auto kFrameGap = std::chrono::milliseconds(1);

// A frame the kernel refuses (no buffer space for the moment) is tried again this often before
// the upgrade gives up: an image with a gap must never be reported as sent.
constexpr int kSendAttempts = 20;
constexpr auto kSendRetryGap = std::chrono::milliseconds(5);

bool send_frame(std::string_view frame)
{
	for (int attempt = 1;; attempt++) {
		if (wifi_send_text(frame) == 0)
			return true;
		if (attempt == kSendAttempts) {
			puts("upg frame could not be sent, upgrade stopped");
			return false;
		}
		std::this_thread::sleep_for(kSendRetryGap);
	}
}

ssize_t read_piece(int fd, char *piece)
{
	ssize_t count;
	do
		count = read(fd, piece, kPieceSize);
	while (count < 0 && errno == EINTR);
	return count;
}

// Sends every piece of FILE as its own data frame, NUL bytes included: true when the whole file
// went out.
bool send_pieces(int file, const char *path)
{
	std::array<char, kFrameMax> frame;
	kFramePrefix.copy(frame.data(), kFramePrefix.size());
	char *piece = frame.data() + kFramePrefix.size();
	for (;;) {
		const ssize_t count = read_piece(file, piece);
		if (count == 0)
			return true;
		if (count < 0) {
			printf("read upg file %s error:%s\n", path, strerror(errno));
			return false;
		}
		kFrameEnd.copy(piece + count, kFrameEnd.size());
		const size_t length =
		        kFramePrefix.size() + static_cast<size_t>(count) + kFrameEnd.size();
		if (!send_frame({frame.data(), length}))
			return false;
		std::this_thread::sleep_for(kFrameGap);
	}
}

} // namespace

int Qv_WifiUpgrade(const char *path)
{
	if (!send_frame("cmd_upg||start_upg||"))
		return -1;
	plat::UniqueFd file(path ? open(path, O_RDONLY | O_CLOEXEC) : -1);
	if (!file.valid()) {
		printf("open upg file %s error\n", path ? path : "(null)");
		return -1;
	}
	puts("start zer3861 upg");
	const bool sent = send_pieces(file.get(), path);
	file.reset();
	if (!sent)
		return -1;
	puts("end zer3861 upg");
	return send_frame("cmd_upg||end_upg||") ? 0 : -1;
}
