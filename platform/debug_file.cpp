#include "platform/debug_file.h"

#include <sys/stat.h>

#include <cerrno>

#include "platform/device.h"
#include "platform/unique_fd.h"

namespace plat {

namespace {

bool write_whole(int fd, std::span<const uint8_t> bytes)
{
	while (!bytes.empty()) {
		ssize_t done = dev_write(fd, bytes.data(), bytes.size());
		if (done < 0 && errno == EINTR)
			continue;
		if (done <= 0)
			return false;
		bytes = bytes.subspan(static_cast<size_t>(done));
	}
	return true;
}

} // namespace

DebugAppend append_debug_file(const char *path, std::span<const std::span<const uint8_t>> spans,
                              uint64_t limit, int flags, mode_t mode)
{
	UniqueFd fd(dev_open(path, flags | O_CLOEXEC, mode));
	if (!fd.valid())
		return DebugAppend::not_opened;
	struct stat st;
	// A FIFO or a device put there would hold the writer, and with it the frame, for as long as
	// nobody drains it.
	if (fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode) || uint64_t(st.st_size) >= limit)
		return DebugAppend::full;
	for (std::span<const uint8_t> bytes : spans)
		if (!write_whole(fd.get(), bytes))
			return DebugAppend::failed;
	return DebugAppend::appended;
}

} // namespace plat
