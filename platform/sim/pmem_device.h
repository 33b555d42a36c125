// "/dev/pmem": a window of the simulated physical memory that the driver maps from offset 0 and
// describes through its size and physical-address requests. Calls are recorded and can be made to
// fail; the size the driver reports can differ from the window, as a driver's answer may.
#pragma once

#include <cstdint>
#include <mutex>

#include "platform/device.h"
#include "platform/sim/device_faults.h"
#include "platform/sim/event_log.h"

namespace plat::sim {

class PmemDevice : public SimDevice {
public:
	PmemDevice(uint32_t base, uint32_t size);

	int open(int flags) override;
	void close(int fd) override;
	void *mmap(void *addr, size_t length, int prot, int flags, int fd, off_t offset) override;
	int munmap(void *addr, size_t length) override;
	int ioctl(int fd, unsigned long request, uintptr_t arg) override;

	// The size the size request answers (the window's size until set).
	void report_size(uint32_t size);

	DeviceFaults &faults() { return faults_; }
	const EventLog &log() const { return log_; }

private:
	const uint32_t base_;
	const uint32_t size_;
	std::mutex mutex_;
	uint32_t reported_size_;
	DeviceFaults faults_;
	EventLog log_;
};

} // namespace plat::sim
