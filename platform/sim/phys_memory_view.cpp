/*
 * Hands out descriptors of the memory file and maps it at physical offsets, once the request has
 * been checked against a window that a callback supplies. Successful mappings enter the
 * process-wide registry and munmap takes them out, which lets phys_address_of resolve them in
 * between.
 */
#include "platform/sim/phys_memory_view.h"

#include <cerrno>
#include <cstdio>
#include <sys/mman.h>
#include <unistd.h>

#include "platform/sim/phys_mappings.h"
#include "platform/sim/phys_memory.h"

namespace plat::sim {

std::shared_ptr<PhysMemoryView> PhysMemoryView::whole_space()
{
	return std::make_shared<PhysMemoryView>([] {
		return std::optional<PhysWindow>(PhysWindow{0, kPhysSpaceSize});
	});
}

std::shared_ptr<PhysMemoryView> PhysMemoryView::reserved_window()
{
	return std::make_shared<PhysMemoryView>([] { return rmem_window(); });
}

PhysMemoryView::PhysMemoryView(WindowSource window) : window_(std::move(window)) {}

int PhysMemoryView::open(int)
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

ssize_t PhysMemoryView::read(int fd, void *buf, size_t count)
{
	return ::read(fd, buf, count);
}

ssize_t PhysMemoryView::write(int fd, const void *buf, size_t count)
{
	return ::write(fd, buf, count);
}

void *PhysMemoryView::mmap(void *addr, size_t length, int prot, int flags, int fd, off_t offset)
{
	// Asked for at each call, not kept from construction, so the answer is the source's current
	// one.
	auto window = window_();
	uint64_t start = static_cast<uint64_t>(offset);
	char line[96];
	std::snprintf(line, sizeof line, "mmap 0x%llx+0x%zx",
	              static_cast<unsigned long long>(start), length);
	log_.add(line);
	// Offsets are physical addresses, not distances into the window: with base 0x1000000, offset 0
	// is refused and 0x1000000 is the first accepted.
	if (!window || offset < 0 || start < window->base ||
	    start + length > window->base + window->size) {
		errno = EINVAL;
		return MAP_FAILED;
	}
	void *mapped = ::mmap(addr, length, prot, flags, fd, offset);
	if (mapped != MAP_FAILED)
		add_phys_mapping(mapped, length, start);
	return mapped;
}

int PhysMemoryView::munmap(void *addr, size_t length)
{
	// The entry goes before the pages do; afterwards another thread could map and register the
	// same addresses, and this call would erase its entry.
	drop_phys_mappings(addr, length);
	return ::munmap(addr, length);
}

} // namespace plat::sim
