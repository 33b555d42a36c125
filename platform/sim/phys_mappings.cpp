/*
 * Keeps a process-wide list of mapped ranges behind a mutex and translates a virtual address by
 * its distance from the start of the range that holds it.
 */
#include "platform/sim/phys_mappings.h"

#include <mutex>
#include <vector>

#include "platform/process_long.h"

namespace plat::sim {

namespace {

struct Mapping {
	uintptr_t vaddr;
	uint64_t length;
	uint64_t paddr;
};

struct Registry {
	std::mutex mutex;
	std::vector<Mapping> mappings;
};

Registry &registry()
{
	static plat::NeverDestroyed<Registry> instance;
	return *instance;
}

} // namespace

void add_phys_mapping(const void *vaddr, size_t length, uint64_t paddr)
{
	std::lock_guard lock(registry().mutex);
	registry().mappings.push_back({reinterpret_cast<uintptr_t>(vaddr), length, paddr});
}

void drop_phys_mappings(const void *vaddr, size_t length)
{
	auto start = static_cast<uint64_t>(reinterpret_cast<uintptr_t>(vaddr));
	std::lock_guard lock(registry().mutex);
	std::erase_if(registry().mappings, [&](const Mapping &m) {
		// Half-open ranges overlap when each starts before the other ends, so touching neighbours
		// stay. A partial overlap drops the whole entry.
		return m.vaddr < start + length && start < m.vaddr + m.length;
	});
}

std::optional<uint32_t> phys_address_of(uintptr_t vaddr, uint64_t length)
{
	std::lock_guard lock(registry().mutex);
	for (const Mapping &m : registry().mappings) {
		// Subtracting instead of adding keeps a huge LENGTH from wrapping: at offset 0xf00 of a
		// 0x1000 mapping, 0x100 bytes still fit.
		if (vaddr >= m.vaddr && vaddr - m.vaddr <= m.length &&
		    length <= m.length - (vaddr - m.vaddr)) {
			uint64_t paddr = m.paddr + (vaddr - m.vaddr);
			// The end must fit too; a range ending exactly at 4 GiB passes.
			if (paddr + length <= (1ull << 32))
				return static_cast<uint32_t>(paddr);
		}
	}
	return std::nullopt;
}

} // namespace plat::sim
