/*
 * Adds a flush request and a second set of faults to the memory view. mmap notes each range the
 * base class maps, and the flush ioctl searches those notes under the same mutex before it records
 * anything.
 */
#include "platform/sim/rmem_device.h"

#include <sys/mman.h>

#include <cerrno>

#include "platform/mem_requests.h"

namespace plat::sim {

RmemDevice::RmemDevice() : PhysMemoryView([] { return rmem_window(); }) {}

int RmemDevice::open(int flags)
{
	// This faults_ hides the base class's own, which PhysMemoryView::open checks next. The
	// inherited fail_open sets the base's.
	if (int err = faults_.check(DeviceFaults::Call::open)) {
		errno = err;
		return -1;
	}
	return PhysMemoryView::open(flags);
}

void *RmemDevice::mmap(void *addr, size_t length, int prot, int flags, int fd, off_t offset)
{
	if (int err = faults_.check(DeviceFaults::Call::mmap)) {
		errno = err;
		return MAP_FAILED;
	}
	void *mapped = PhysMemoryView::mmap(addr, length, prot, flags, fd, offset);
	if (mapped != MAP_FAILED) {
		std::lock_guard lock(mutex_);
		mappings_.push_back({reinterpret_cast<uintptr_t>(mapped), length});
	}
	return mapped;
}

int RmemDevice::ioctl(int, unsigned long request, uintptr_t arg)
{
	if (request != mem::kRmemFlushCache) {
		errno = ENOTTY;
		return -1;
	}
	if (int err = faults_.check_request(request)) {
		errno = err;
		return -1;
	}
	const auto &flush = *reinterpret_cast<const mem::RmemFlushRequest *>(arg);
	std::lock_guard lock(mutex_);
	bool inside = false;
	// One mapping must hold the whole range: at offset 0xf00 of 0x1000 bytes, size 0x100 passes
	// and 0x101 does not. The sign is tested first because a negative size would turn huge in the
	// cast.
	for (const Mapping &m : mappings_)
		inside |= flush.size >= 0 && flush.vaddr >= m.start &&
		          flush.vaddr - m.start + static_cast<uint64_t>(flush.size) <= m.length;
	if (!inside) {
		errno = EINVAL;
		return -1;
	}
	flushes_.push_back({flush.vaddr, flush.size, flush.dir});
	return 0;
}

std::vector<RmemFlush> RmemDevice::flushes() const
{
	std::lock_guard lock(mutex_);
	return flushes_;
}

} // namespace plat::sim
