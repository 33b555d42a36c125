/*
 * Simulates one ADC character device in memory. Opening hands out a real descriptor, but reads and
 * requests ignore its number and act on the object, so all openers share one sample. The sample
 * and the read limit are guarded by the mutex, so a test may change them between or during reads.
 */
#include "platform/sim/adc_device.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>
#include <sys/eventfd.h>
#include <unistd.h>

#include "platform/adc_requests.h"

namespace plat::sim {

int AdcDevice::open(int)
{
	if (int err = faults_.check(DeviceFaults::Call::open)) {
		log_.add("open failed");
		errno = err;
		return -1;
	}
	log_.add("open");
	// An eventfd serves as a real kernel descriptor, which the system close in close() can
	// release.
	return eventfd(0, EFD_CLOEXEC);
}

void AdcDevice::close(int fd)
{
	::close(fd);
	log_.add("close");
}

ssize_t AdcDevice::read(int, void *buf, size_t count)
{
	log_.add("read");
	if (int err = faults_.check(DeviceFaults::Call::read)) {
		errno = err;
		return -1;
	}
	std::lock_guard lock(mutex_);
	// The minimum of three keeps the copy inside both buffers: count 8 with a limit of 2 copies 2
	// bytes.
	size_t bytes = std::min({count, read_limit_, sizeof sample_});
	std::memcpy(buf, &sample_, bytes);
	return static_cast<ssize_t>(bytes);
}

int AdcDevice::ioctl(int, unsigned long request, uintptr_t arg)
{
	using namespace plat::adc;
	if (request == kAdcSetVref) {
		int32_t millivolts = 0;
		if (arg)
			std::memcpy(&millivolts, reinterpret_cast<const void *>(arg),
			            sizeof millivolts);
		log_.add("vref " + std::to_string(millivolts));
	} else if (request == kAdcEnable) {
		log_.add("enable");
	} else if (request == kAdcDisable) {
		log_.add("disable");
	} else {
		// An unknown request fails with ENOTTY before the request faults are consulted.
		log_.add("request " + std::to_string(request));
		errno = ENOTTY;
		return -1;
	}
	if (int err = faults_.check_request(request)) {
		errno = err;
		return -1;
	}
	// A null argument has been logged as "vref 0" by now, and an injected fault takes precedence
	// over this EFAULT.
	if (request == kAdcSetVref && !arg) {
		errno = EFAULT;
		return -1;
	}
	return 0;
}

void AdcDevice::set_sample(int32_t sample)
{
	std::lock_guard lock(mutex_);
	sample_ = sample;
}

void AdcDevice::limit_reads(size_t bytes)
{
	std::lock_guard lock(mutex_);
	read_limit_ = bytes;
}

} // namespace plat::sim
