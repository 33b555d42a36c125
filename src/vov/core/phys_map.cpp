/*
 * Maps one or two whole pages around a physical address, since mmap takes only page-aligned
 * offsets, and keeps the address's offset in its page to find it again. A failed step leaves its
 * status and a null start_, which also marks a mapping already unmapped or handed over, so the
 * destructor then does nothing.
 */
#include "src/vov/core/phys_map.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include "platform/unique_fd.h"

namespace vov {

PhysMap::PhysMap(uint32_t paddr, size_t span, bool writable)
{
	size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
	offset_ = paddr & (page - 1);
	if (offset_ + span > 2 * page) {
		status_ = Status::bad_window;
		return;
	}
	plat::UniqueFd fd(plat::dev_open("/dev/mem", (writable ? O_RDWR : O_RDONLY) | O_SYNC));
	if (!fd.valid()) {
		status_ = Status::open_failed;
		return;
	}
	// With 4096-byte pages, an offset of 4080 and a span of 32 end at 4112, so two pages are
	// mapped.
	size_t length = offset_ + span > page ? 2 * page : page;
	int prot = writable ? PROT_READ | PROT_WRITE : PROT_READ;
	void *start = plat::dev_mmap(nullptr, length, prot, MAP_SHARED, fd.get(),
	                             static_cast<off_t>(paddr - offset_));
	if (start == MAP_FAILED) {
		status_ = Status::map_failed;
		return;
	}
	start_ = start;
	length_ = length;
	status_ = Status::mapped;
}

PhysMap::~PhysMap()
{
	unmap();
}

volatile uint32_t *PhysMap::word() const
{
	return reinterpret_cast<volatile uint32_t *>(address());
}

uintptr_t PhysMap::address() const
{
	return reinterpret_cast<uintptr_t>(start_) + offset_;
}

bool PhysMap::unmap()
{
	if (!start_)
		return true;
	void *start = start_;
	start_ = nullptr;
	return plat::dev_munmap(start, length_) == 0;
}

void PhysMap::release(void **start, size_t *length)
{
	*start = start_;
	*length = length_;
	start_ = nullptr;
}

} // namespace vov
