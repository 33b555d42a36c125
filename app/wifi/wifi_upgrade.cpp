// Streams a firmware image to the Wi-Fi chip in pieces of at most 200 bytes, paced by the relay's
// receive queue, and fails when any frame is lost at the relay's socket or the file changes while
// it is read.
#include <fcntl.h>
#include <sys/stat.h>

#include <array>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string_view>
#include <thread>

#include "app/wifi/relay_pacer.h"
#include "app/wifi/wifi_send.h"
#include "platform/device.h"
#include "platform/unique_fd.h"
#include "qv_wifi.h"

namespace qv {

namespace {

constexpr std::string_view kStartFrame = "cmd_upg||start_upg||";
constexpr std::string_view kEndFrame = "cmd_upg||end_upg||";
constexpr std::string_view kFramePrefix = "cmd_upg||";
constexpr std::string_view kFrameEnd = "||";
constexpr size_t kPieceSize = 200;
constexpr size_t kFrameMax = kFramePrefix.size() + kPieceSize + kFrameEnd.size();

// A frame the kernel refuses for a passing shortage (no buffer space for the moment) is tried
// again this often before the upgrade gives up: an image with a gap must never be reported as
// sent. A relay that is not listening is not tried again.
constexpr int kSendAttempts = 20;
constexpr auto kSendRetryGap = std::chrono::milliseconds(5);

// Prints why the upgrade stops; true when it goes on.
bool relay_fine(const RelayVerdict &verdict)
{
	switch (verdict.kind) {
	case RelayVerdict::ok:
		return true;
	case RelayVerdict::not_listening:
		puts("upg relay not listening, upgrade stopped");
		break;
	case RelayVerdict::restarted:
		puts("upg relay restarted, upgrade stopped");
		break;
	case RelayVerdict::stalled:
		printf("upg relay stalled for %d ms, upgrade stopped\n",
		       static_cast<int>(verdict.amount));
		break;
	case RelayVerdict::lost:
		printf("upg lost %d frames at the relay, upgrade stopped\n",
		       static_cast<int>(verdict.amount));
		break;
	}
	return false;
}

bool send_frame(std::string_view frame)
{
	for (int attempt = 1;; attempt++) {
		const int error = wifi_send_datagram(frame.data(), frame.size());
		if (error == 0)
			return true;
		if (error == ECONNREFUSED)
			return relay_fine({RelayVerdict::not_listening});
		if (attempt == kSendAttempts) {
			puts("upg frame could not be sent, upgrade stopped");
			return false;
		}
		std::this_thread::sleep_for(kSendRetryGap);
	}
}

// The image is the caller's file, not a fixed path of the camera, so it is opened as given; a
// simulated device registered for that path stands in for it (tests plant read faults there).
int open_image(const char *path)
{
	if (plat::registered_device(path))
		return plat::dev_open(path, O_RDONLY | O_CLOEXEC);
	return open(path, O_RDONLY | O_CLOEXEC);
}

// The image as it was opened. A file that is cut, grown or rewritten while it is read would reach
// the chip with a gap or as a mix of two images, which only its size and modification time at
// the end tell; a stand-in device or a pipe has neither, and is sent as it reads.
class ImageStamp {
public:
	// False when the file cannot be looked at.
	bool take(int fd)
	{
		struct stat now;
		if (fstat(fd, &now) != 0)
			return false;
		regular_ = S_ISREG(now.st_mode);
		at_open_ = now;
		return true;
	}

	// True when SENT bytes are the whole file as it was opened, and it is unchanged since.
	bool whole(int fd, uint64_t sent) const
	{
		if (!regular_)
			return true;
		struct stat now;
		return fstat(fd, &now) == 0 && sent == static_cast<uint64_t>(at_open_.st_size) &&
		       now.st_size == at_open_.st_size &&
		       now.st_mtim.tv_sec == at_open_.st_mtim.tv_sec &&
		       now.st_mtim.tv_nsec == at_open_.st_mtim.tv_nsec;
	}

private:
	bool regular_ = false;
	struct stat at_open_ = {};
};

// Fills PIECE with the file's next 200 bytes, or fewer at its end: a short read or an interrupted
// one is continued, so every piece but the last is whole. The count, or -1 on a read error.
ssize_t read_piece(int fd, char *piece)
{
	size_t filled = 0;
	while (filled < kPieceSize) {
		const ssize_t count = plat::dev_read(fd, piece + filled, kPieceSize - filled);
		if (count < 0 && errno == EINTR)
			continue;
		if (count < 0)
			return -1;
		if (count == 0)
			break;
		filled += static_cast<size_t>(count);
	}
	return static_cast<ssize_t>(filled);
}

// Sends every piece of FILE as its own data frame, NUL bytes included, as fast as the relay's
// queue takes them: true when the whole file, as STAMP took it at open, went out.
bool send_pieces(int file, const ImageStamp &stamp, const char *path, RelayPacer &relay)
{
	std::array<char, kFrameMax> frame;
	kFramePrefix.copy(frame.data(), kFramePrefix.size());
	char *piece = frame.data() + kFramePrefix.size();
	for (uint64_t room = 0, sent = 0;;) {
		const ssize_t count = read_piece(file, piece);
		if (count == 0 && !stamp.whole(file, sent)) {
			printf("read upg file %s error\n", path);
			return false;
		}
		if (count == 0)
			return true;
		if (count < 0) {
			printf("read upg file %s error:%s\n", path, strerror(errno));
			return false;
		}
		if (room == 0 && !relay_fine(relay.wait_for_room(room)))
			return false;
		kFrameEnd.copy(piece + count, kFrameEnd.size());
		const size_t length =
		        kFramePrefix.size() + static_cast<size_t>(count) + kFrameEnd.size();
		if (!send_frame({frame.data(), length}))
			return false;
		sent += static_cast<uint64_t>(count);
		room--;
	}
}

} // namespace

} // namespace qv

using namespace qv;

int Qv_WifiUpgrade(const char *path)
{
	RelayPacer relay;
	if (!relay_fine(relay.begin()) || !send_frame(kStartFrame))
		return -1;
	plat::UniqueFd file(path ? open_image(path) : -1);
	ImageStamp stamp;
	if (!file.valid() || !stamp.take(file.get())) {
		printf("open upg file %s error\n", path ? path : "(null)");
		return -1;
	}
	puts("start zer3861 upg");
	const bool sent = send_pieces(file.get(), stamp, path, relay);
	file.reset();
	if (!sent || !relay_fine(relay.check_drops()))
		return -1;
	puts("end zer3861 upg");
	if (!send_frame(kEndFrame))
		return -1;
	return relay_fine(relay.check_drops()) ? 0 : -1;
}
