// Appending a frame's picture to a debug snapshot file that someone has put in place.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <string>

#include "platform/fixed_path.h"
#include "src/vov/video/common/video_common.h"

void video_append_snapshot(const char *fixed, const VBMFrame *frame)
{
	std::string host = plat::fixed_path(fixed);
	struct stat st;
	if (access(host.c_str(), R_OK | W_OK) != 0 || stat(host.c_str(), &st) != 0)
		return;
	uint64_t w = uint32_t(frame->info.width);
	uint64_t h = uint32_t(frame->info.height);
	if (uint64_t(st.st_size) >= w * h * 3 / 2)
		return;
	int fd = open(host.c_str(), O_RDWR | O_APPEND | O_CLOEXEC);
	if (fd < 0)
		return;
	const auto *data = static_cast<const uint8_t *>(frame->info.virAddr);
	uint64_t chroma = w * ((h + 15) & ~uint64_t{15});
	// A failed dump never stops the frame.
	if (write(fd, data, size_t(w * h)) == ssize_t(w * h))
		(void)!write(fd, data + chroma, size_t(w * h / 2));
	close(fd);
}
