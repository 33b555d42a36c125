// "/dev/za_adc_aux_0": the auxiliary ADC. It takes a reference voltage, is enabled and disabled
// by request, and answers each read with its current sample, a 4-byte int.
#pragma once

#include <cstdint>
#include <mutex>

#include "platform/device.h"
#include "platform/sim/device_faults.h"
#include "platform/sim/event_log.h"

namespace plat::sim {

class AdcDevice : public SimDevice {
public:
	int open(int flags) override;
	void close(int fd) override;
	ssize_t read(int fd, void *buf, size_t count) override;
	int ioctl(int fd, unsigned long request, uintptr_t arg) override;

	void set_sample(int32_t sample);
	// A read hands out at most BYTES of the sample, as a driver cut short would.
	void limit_reads(size_t bytes);

	DeviceFaults &faults() { return faults_; }
	// "open", "close", "read", "vref MV", "enable", "disable", "request N" for an unknown one.
	const EventLog &log() const { return log_; }

private:
	mutable std::mutex mutex_;
	int32_t sample_ = 0;
	size_t read_limit_ = sizeof(int32_t);
	DeviceFaults faults_;
	EventLog log_;
};

} // namespace plat::sim
