// The kernel log device "/dev/log_main": accepts one record per write and keeps every record, or
// writes each as a line to a file of bounded size.
#pragma once

#include <cstdint>
#include <cstdio>
#include <mutex>
#include <string>
#include <vector>

#include "platform/device.h"
#include "platform/sim/device_faults.h"

namespace plat::sim {

// One text record as the driver receives it: [priority byte][tag NUL][message NUL].
struct LogRecord {
	std::vector<unsigned char> bytes;

	// Decoded pieces of a text record; empty when the record is not in that form.
	int priority() const;
	std::string tag() const;
	std::string message() const;
	bool well_formed() const;
};

class KernelLogDevice : public SimDevice {
public:
	KernelLogDevice() = default;
	~KernelLogDevice() override;
	KernelLogDevice(const KernelLogDevice &) = delete;
	KernelLogDevice &operator=(const KernelLogDevice &) = delete;

	// From now on records go to PATH as lines ("PRIORITY TAG: MESSAGE"), not into memory. Once
	// the file would pass MAX_BYTES, one last line within them says so and later records are
	// dropped. False when PATH cannot be written.
	bool stream_to(const std::string &path, uint64_t max_bytes);

	int open(int flags) override;
	ssize_t write(int fd, const void *buf, size_t count) override;
	int access(int mode) override;

	DeviceFaults &faults() { return faults_; }
	// Opens (and access probes) fail with ERR; writes fail with ERR (0 clears either).
	void fail_open(int err) { faults_.fail_open(err); }
	void fail_writes(int err) { faults_.fail_writes(err); }

	std::vector<LogRecord> records() const;
	size_t open_count() const;

private:
	mutable std::mutex mutex_;
	std::vector<LogRecord> records_;
	size_t opens_ = 0;
	FILE *stream_ = nullptr;
	uint64_t stream_left_ = 0;
	bool stream_full_ = false;
	DeviceFaults faults_;
};

} // namespace plat::sim
