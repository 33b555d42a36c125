#include "platform/sim/power_state.h"

#include <cerrno>
#include <sys/eventfd.h>

namespace plat::sim {

int PowerStateDevice::open(int)
{
	std::lock_guard lock(mutex_);
	if (open_error_) {
		errno = open_error_;
		return -1;
	}
	return eventfd(0, EFD_CLOEXEC);
}

ssize_t PowerStateDevice::write(int, const void *buf, size_t count)
{
	std::lock_guard lock(mutex_);
	size_t taken = count;
	if (write_limit_ >= 0 && taken > static_cast<size_t>(write_limit_))
		taken = static_cast<size_t>(write_limit_);
	writes_.emplace_back(static_cast<const char *>(buf), taken);
	return static_cast<ssize_t>(taken);
}

void PowerStateDevice::fail_open(int err)
{
	std::lock_guard lock(mutex_);
	open_error_ = err;
}

void PowerStateDevice::limit_writes(ssize_t max_bytes)
{
	std::lock_guard lock(mutex_);
	write_limit_ = max_bytes;
}

std::vector<std::string> PowerStateDevice::writes() const
{
	std::lock_guard lock(mutex_);
	return writes_;
}

} // namespace plat::sim
