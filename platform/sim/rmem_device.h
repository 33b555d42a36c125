// "/dev/rmem": the reserved window of the simulated physical memory, with the driver's cache-flush
// request. A flush is accepted only over a range of a mapping made through this device, and every
// flush is recorded for tests.
#pragma once

#include <cstdint>
#include <mutex>
#include <vector>

#include "platform/sim/device_faults.h"
#include "platform/sim/phys_memory_view.h"

namespace plat::sim {

struct RmemFlush {
	uintptr_t vaddr;
	int32_t size;
	int32_t dir;
};

class RmemDevice : public PhysMemoryView {
public:
	// The window of the root's "rmem=" entry.
	RmemDevice();

	int open(int flags) override;
	void *mmap(void *addr, size_t length, int prot, int flags, int fd, off_t offset) override;
	int ioctl(int fd, unsigned long request, uintptr_t arg) override;

	std::vector<RmemFlush> flushes() const;
	DeviceFaults &faults() { return faults_; }

private:
	struct Mapping {
		uintptr_t start;
		size_t length;
	};

	mutable std::mutex mutex_;
	std::vector<Mapping> mappings_;
	std::vector<RmemFlush> flushes_;
	DeviceFaults faults_;
};

} // namespace plat::sim
