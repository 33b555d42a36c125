// The debug dump of the base-move detector. The file is opened without blocking and written only
// when it is a regular file: a FIFO or a device there would stall the channel thread.
#include "src/vov/ivs/ivs_base_move/base_move_dump.h"

#include <cerrno>
#include <cstdint>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/fixed_path.h"

namespace {

constexpr const char *kDumpPath = "/tmp/mountdir/ivsbasemovesnap.nv12";

bool write_all(int fd, const uint8_t *data, int64_t bytes)
{
	while (bytes > 0) {
		const ssize_t done = write(fd, data, static_cast<size_t>(bytes));
		if (done < 0 && errno == EINTR)
			continue;
		if (done <= 0)
			return false;
		data += done;
		bytes -= done;
	}
	return true;
}

} // namespace

void base_move_dump(const FrameInfo &frame)
{
	if (!frame.virAddr || frame.width <= 0 || frame.height <= 0)
		return;
	const int64_t width = frame.width;
	const int64_t luma = width * frame.height;
	const int64_t chroma = luma / 2;
	// The chroma plane follows the luma rows padded to a multiple of 16.
	const int64_t chroma_at = width * ((int64_t{frame.height} + 15) / 16 * 16);
	if (chroma_at + chroma > frame.size)
		return;
	const int fd = open(plat::fixed_path(kDumpPath).c_str(),
	                    O_RDWR | O_APPEND | O_NONBLOCK | O_CLOEXEC);
	if (fd < 0)
		return;
	struct stat st;
	// Two frames fill the file: 3 x width x height bytes, rounded down to an even number.
	if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size < ((3 * luma) & ~int64_t{1})) {
		const auto *base = static_cast<const uint8_t *>(frame.virAddr);
		if (write_all(fd, base, luma))
			write_all(fd, base + chroma_at, chroma);
	}
	close(fd);
}
