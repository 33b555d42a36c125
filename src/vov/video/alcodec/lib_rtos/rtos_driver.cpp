// Device files go through the platform seam, so a simulated device answers on the host.
#include <fcntl.h>
#include <poll.h>

#include "platform/device.h"
#include "src/vov/video/alcodec/lib_rtos/lib_rtos.h"

namespace {

// The library's poll flags are its own numbering, not the system's.
short poll_events(unsigned long flags)
{
	short events = 0;
	if (flags & AL_POLL_PRI)
		events |= POLLPRI;
	if (flags & AL_POLL_IN)
		events |= POLLIN;
	if (flags & AL_POLL_OUT)
		events |= POLLOUT;
	if (flags & AL_POLL_ERR)
		events |= POLLERR;
	return events;
}

} // namespace

extern "C" {

int Rtos_DriverOpen(const char *pDriverName)
{
	return plat::dev_open(pDriverName, O_RDWR);
}

int Rtos_DriverClose(int iDesc)
{
	return plat::dev_close(iDesc);
}

int Rtos_DriverIoctl(int iDesc, unsigned long ulCmd, void *pParam)
{
	return plat::dev_ioctl(iDesc, ulCmd, pParam);
}

int Rtos_DriverPoll(int iDesc, int iTimeoutMs, unsigned long ulFlags)
{
	struct pollfd poll_fd = {iDesc, poll_events(ulFlags), 0};
	return plat::dev_poll(&poll_fd, 1, iTimeoutMs);
}
}
