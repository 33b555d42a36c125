/*
 * Stores the accepted part of each write, whichever descriptor it came through; open supplies a
 * plain eventfd as the handle.
 */
#include "platform/sim/power_state.h"

#include <cerrno>
#include <sys/eventfd.h>

namespace plat::sim {

int PowerStateDevice::open(int)
{
	if (int err = faults_.check(DeviceFaults::Call::open)) {
		errno = err;
		return -1;
	}
	return eventfd(0, EFD_CLOEXEC);
}

ssize_t PowerStateDevice::write(int, const void *buf, size_t count)
{
	if (int err = faults_.check(DeviceFaults::Call::write)) {
		errno = err;
		return -1;
	}
	// A short write is stored as short as it is reported: with an allowance of 2, "mem" becomes
	// "me" and 2 is returned.
	size_t taken = faults_.write_allowance(count);
	std::lock_guard lock(mutex_);
	writes_.emplace_back(static_cast<const char *>(buf), taken);
	return static_cast<ssize_t>(taken);
}

std::vector<std::string> PowerStateDevice::writes() const
{
	std::lock_guard lock(mutex_);
	return writes_;
}

} // namespace plat::sim
