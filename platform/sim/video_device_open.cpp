/*
 * Asks for a planted fault first, so a planted error is logged negated and uses up no descriptor;
 * otherwise returns a close-on-exec eventfd.
 */
#include "platform/sim/video_device_open.h"

#include <sys/eventfd.h>

#include <cerrno>
#include <string>

namespace plat::sim {

int open_video_device(DeviceFaults &faults, EventLog &log)
{
	if (int err = faults.check(DeviceFaults::Call::open)) {
		log.add("open = " + std::to_string(-err));
		errno = err;
		return -1;
	}
	int fd = eventfd(0, EFD_CLOEXEC);
	if (fd >= 0)
		log.add("open");
	return fd;
}

} // namespace plat::sim
