// "/dev/input/event0": the camera's key device. Events a test queues are handed out one per read,
// in order, whoever has the device open; a descriptor is readable (poll) while an event waits.
// The queue belongs to the device, so an event queued while no one has it open is read by the
// next opener.
#pragma once

#include <cstdint>
#include <deque>
#include <mutex>
#include <set>

#include "platform/device.h"
#include "platform/input_event.h"
#include "platform/sim/device_faults.h"
#include "platform/sim/event_log.h"

namespace plat::sim {

class KeyDevice : public SimDevice {
public:
	int open(int flags) override;
	void close(int fd) override;
	// One whole event; EAGAIN while none waits.
	ssize_t read(int fd, void *buf, size_t count) override;

	void queue(const InputEvent &event);
	// A key event: VALUE 1 pressed, 0 released, 2 repeated.
	void key(uint16_t code, int32_t value) { queue({0, 0, kEventKey, code, value}); }

	DeviceFaults &faults() { return faults_; }
	// "open", "open failed", "read", "read failed", "close".
	const EventLog &log() const { return log_; }

private:
	std::mutex mutex_;
	std::deque<InputEvent> events_;
	std::set<int> open_fds_;
	DeviceFaults faults_;
	EventLog log_;
};

} // namespace plat::sim
