// "/dev/rtc0": a real-time clock that runs as an offset from the host's clock or stands frozen,
// with one alarm and its interrupt. Each open returns a timer descriptor that becomes readable when
// the alarm time is reached, and only while the alarm interrupt is on, as the real device's
// descriptor does.
#pragma once

#include <cstdint>
#include <mutex>
#include <optional>
#include <set>

#include "platform/device.h"
#include "platform/rtc_requests.h"
#include "platform/sim/device_faults.h"
#include "platform/sim/event_log.h"

namespace plat::sim {

class RtcDevice : public SimDevice {
public:
	int open(int flags) override;
	void close(int fd) override;
	// Returns the alarm interrupt word once the alarm has fired; EAGAIN before.
	ssize_t read(int fd, void *buf, size_t count) override;
	int ioctl(int fd, unsigned long request, uintptr_t arg) override;

	// The clock stands at EPOCH_SECONDS until set or moved.
	void freeze_at(int64_t epoch_seconds);
	// The clock runs with the host's, reading EPOCH_SECONDS now.
	void run_from(int64_t epoch_seconds);
	// Seconds since 1970 on the clock now.
	int64_t now() const;

	bool alarm_interrupt_on() const;
	plat::rtc::RtcTime alarm() const;

	DeviceFaults &faults() { return faults_; }
	// Opens fail with ERR; REQUEST fails with ERR (0 clears either).
	void fail_open(int err) { faults_.fail_open(err); }
	void fail_request(unsigned long request, int err) { faults_.fail_request(request, err); }

	const EventLog &log() const { return log_; }

private:
	int64_t now_ns_locked() const;
	void arm_locked(int fd) const;
	void rearm_all_locked() const;

	mutable std::mutex mutex_;
	std::optional<int64_t> frozen_seconds_;
	int64_t offset_ns_ = 0; // clock = host real time + offset when running
	plat::rtc::RtcTime alarm_{0, 0, 0, 1, 0, 70, 4, 0, 0};
	bool alarm_interrupt_ = false;
	std::set<int> open_fds_;
	DeviceFaults faults_;
	EventLog log_;
};

} // namespace plat::sim
