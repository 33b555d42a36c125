// "/dev/mem" and "/dev/rmem" as views of the simulated physical memory. A descriptor is a real
// descriptor of the memory file, so mappings are real shared mappings; each mapping covers only
// the window asked for, so the same code runs on a 32-bit build.
#pragma once

#include <functional>
#include <optional>

#include "platform/device.h"
#include "platform/sim/device_faults.h"
#include "platform/sim/event_log.h"
#include "platform/sim/kernel_cmdline.h"

namespace plat::sim {

class PhysMemoryView : public SimDevice {
public:
	using WindowSource = std::function<std::optional<PhysWindow>()>;

	// The whole 32-bit space ("/dev/mem").
	static std::shared_ptr<PhysMemoryView> whole_space();
	// The reserved window of the command line's "rmem=SIZE@BASE" ("/dev/rmem").
	static std::shared_ptr<PhysMemoryView> reserved_window();

	explicit PhysMemoryView(WindowSource window);

	int open(int flags) override;
	ssize_t read(int fd, void *buf, size_t count) override;
	ssize_t write(int fd, const void *buf, size_t count) override;
	void *mmap(void *addr, size_t length, int prot, int flags, int fd, off_t offset) override;
	int munmap(void *addr, size_t length) override;

	DeviceFaults &faults() { return faults_; }
	// The next opens fail with ERR (0 clears).
	void fail_open(int err) { faults_.fail_open(err); }

	const EventLog &log() const { return log_; }

private:
	WindowSource window_;
	DeviceFaults faults_;
	EventLog log_;
};

} // namespace plat::sim
