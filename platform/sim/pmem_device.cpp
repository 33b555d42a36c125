/*
 * Gives access to a fixed window of physical memory: mmap offsets count from the window's start
 * and gain the base on their way to the memory file. Mappings are registered under their physical
 * address until munmap. The size and address requests store one 32-bit answer through the caller's
 * pointer.
 */
#include "platform/sim/pmem_device.h"

#include <sys/mman.h>

#include <cerrno>
#include <cstdio>

#include "platform/mem_requests.h"
#include "platform/sim/phys_mappings.h"
#include "platform/sim/phys_memory.h"

namespace plat::sim {

PmemDevice::PmemDevice(uint32_t base, uint32_t size)
        : base_(base), size_(size), reported_size_(size)
{}

void PmemDevice::report_size(uint32_t size)
{
	// Guards the reported size, which may change while an ioctl reads it; base and window size are
	// const.
	std::lock_guard lock(mutex_);
	reported_size_ = size;
}

int PmemDevice::open(int)
{
	if (int err = faults_.check(DeviceFaults::Call::open)) {
		log_.add("open failed");
		errno = err;
		return -1;
	}
	int fd = open_phys_memory();
	log_.add(fd >= 0 ? "open" : "open failed");
	return fd;
}

void PmemDevice::close(int fd)
{
	log_.add("close");
	SimDevice::close(fd);
}

void *PmemDevice::mmap(void *addr, size_t length, int prot, int flags, int fd, off_t offset)
{
	char line[64];
	std::snprintf(line, sizeof line, "mmap 0x%llx+0x%zx",
	              static_cast<unsigned long long>(offset), length);
	// Logged ahead of the checks, so refused calls appear as well.
	log_.add(line);
	if (int err = faults_.check(DeviceFaults::Call::mmap)) {
		errno = err;
		return MAP_FAILED;
	}
	// Bounded by the real window, not the reported size, so a driver that reports too much still
	// gets EINVAL past the end.
	if (offset < 0 || static_cast<uint64_t>(offset) + length > size_) {
		errno = EINVAL;
		return MAP_FAILED;
	}
	// With base 0x1000, offset 0x200 lands at file offset 0x1200.
	void *mapped = ::mmap(addr, length, prot, flags, fd, static_cast<off_t>(base_ + offset));
	if (mapped != MAP_FAILED)
		add_phys_mapping(mapped, length, base_ + static_cast<uint64_t>(offset));
	return mapped;
}

int PmemDevice::munmap(void *addr, size_t length)
{
	// Unregistered first, while no other mapping can have taken these addresses.
	drop_phys_mappings(addr, length);
	return ::munmap(addr, length);
}

int PmemDevice::ioctl(int, unsigned long request, uintptr_t arg)
{
	// Unknown requests leave here, before the log and the fault check.
	if (request != mem::kPmemGetSize && request != mem::kPmemGetPhys) {
		errno = ENOTTY;
		return -1;
	}
	log_.add(request == mem::kPmemGetSize ? "get size" : "get phys");
	if (int err = faults_.check_request(request)) {
		errno = err;
		return -1;
	}
	std::lock_guard lock(mutex_);
	*reinterpret_cast<uint32_t *>(arg) = request == mem::kPmemGetSize ? reported_size_ : base_;
	return 0;
}

} // namespace plat::sim
