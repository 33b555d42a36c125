#include "platform/sim/kernel_log.h"

#include <algorithm>
#include <cerrno>
#include <sys/eventfd.h>

namespace plat::sim {

namespace {

// Positions of the two NUL terminators of a text record, or npos.
std::pair<size_t, size_t> terminators(const std::vector<unsigned char> &bytes)
{
	if (bytes.empty())
		return {std::string::npos, std::string::npos};
	auto tag_end = std::find(bytes.begin() + 1, bytes.end(), 0);
	if (tag_end == bytes.end())
		return {std::string::npos, std::string::npos};
	auto msg_end = std::find(tag_end + 1, bytes.end(), 0);
	if (msg_end == bytes.end() || msg_end + 1 != bytes.end())
		return {std::string::npos, std::string::npos};
	return {static_cast<size_t>(tag_end - bytes.begin()),
	        static_cast<size_t>(msg_end - bytes.begin())};
}

} // namespace

bool LogRecord::well_formed() const
{
	return terminators(bytes).first != std::string::npos;
}

int LogRecord::priority() const
{
	return bytes.empty() ? -1 : bytes[0];
}

std::string LogRecord::tag() const
{
	auto [tag_end, msg_end] = terminators(bytes);
	if (tag_end == std::string::npos)
		return {};
	return std::string(bytes.begin() + 1, bytes.begin() + static_cast<long>(tag_end));
}

std::string LogRecord::message() const
{
	auto [tag_end, msg_end] = terminators(bytes);
	if (tag_end == std::string::npos)
		return {};
	return std::string(bytes.begin() + static_cast<long>(tag_end) + 1,
	                   bytes.begin() + static_cast<long>(msg_end));
}

int KernelLogDevice::open(int)
{
	if (int err = faults_.check(DeviceFaults::Call::open)) {
		errno = err;
		return -1;
	}
	std::lock_guard lock(mutex_);
	int fd = eventfd(0, EFD_CLOEXEC);
	if (fd >= 0)
		opens_++;
	return fd;
}

ssize_t KernelLogDevice::write(int, const void *buf, size_t count)
{
	if (int err = faults_.check(DeviceFaults::Call::write)) {
		errno = err;
		return -1;
	}
	std::lock_guard lock(mutex_);
	auto *bytes = static_cast<const unsigned char *>(buf);
	records_.push_back({std::vector<unsigned char>(bytes, bytes + count)});
	return static_cast<ssize_t>(count);
}

int KernelLogDevice::access(int)
{
	if (int err = faults_.standing(DeviceFaults::Call::open)) {
		errno = err;
		return -1;
	}
	return 0;
}

std::vector<LogRecord> KernelLogDevice::records() const
{
	std::lock_guard lock(mutex_);
	return records_;
}

size_t KernelLogDevice::open_count() const
{
	std::lock_guard lock(mutex_);
	return opens_;
}

} // namespace plat::sim
