// "/sys/power/state": takes the name of a sleep state written to it and records it; the host never
// sleeps.
#pragma once

#include <mutex>
#include <string>
#include <vector>

#include "platform/device.h"
#include "platform/sim/device_faults.h"

namespace plat::sim {

class PowerStateDevice : public SimDevice {
public:
	int open(int flags) override;
	ssize_t write(int fd, const void *buf, size_t count) override;

	DeviceFaults &faults() { return faults_; }
	// Opens fail with ERR (0 clears); writes take at most MAX bytes (-1: all).
	void fail_open(int err) { faults_.fail_open(err); }
	void limit_writes(ssize_t max_bytes) { faults_.limit_writes(max_bytes); }

	// Every text written, one entry per write, as far as it was taken.
	std::vector<std::string> writes() const;

private:
	mutable std::mutex mutex_;
	DeviceFaults faults_;
	std::vector<std::string> writes_;
};

} // namespace plat::sim
