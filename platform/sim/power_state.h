// "/sys/power/state": takes the name of a sleep state written to it and records it; the host never
// sleeps.
#pragma once

#include <mutex>
#include <string>
#include <vector>

#include "platform/device.h"

namespace plat::sim {

class PowerStateDevice : public SimDevice {
public:
	int open(int flags) override;
	ssize_t write(int fd, const void *buf, size_t count) override;

	// Fault injection: opens fail with ERR (0 clears); writes take at most MAX bytes (-1: all).
	void fail_open(int err);
	void limit_writes(ssize_t max_bytes);

	// Every text written, one entry per write, as far as it was taken.
	std::vector<std::string> writes() const;

private:
	mutable std::mutex mutex_;
	int open_error_ = 0;
	ssize_t write_limit_ = -1;
	std::vector<std::string> writes_;
};

} // namespace plat::sim
