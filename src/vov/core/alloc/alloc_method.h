// An allocation method gives the allocator its memory region and the translations between the
// region's virtual and physical addresses. A translation or a cache flush that a method lacks
// answers 0 (or -1 for the flush), as an absent operation does.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

namespace vov {

// The region as mapped into this process.
struct MappedRegion {
	uintptr_t vaddr = 0;
	uint32_t paddr = 0;
	int32_t length = 0;
};

class AllocMethod {
public:
	virtual ~AllocMethod() = default;

	// Maps the region and fills REGION; 0, or a negative result with nothing left held.
	virtual int init(MappedRegion &region) = 0;
	virtual uint32_t get_paddr(uintptr_t vaddr) const = 0;
	virtual uintptr_t get_vaddr(uint32_t) const { return 0; }
	virtual int flush_cache(uintptr_t, int, int) { return -1; }
};

// "pmem", "kmalloc" or "malloc"; any other name gives the pmem method.
std::unique_ptr<AllocMethod> make_alloc_method(const std::string &name);

// Logs a method's region after a successful init, under the method's log tag.
void log_mapped_region(const char *tag, const char *method, const MappedRegion &region);

// A region's two translations, both ends of the region included; none outside it.
struct RegionWindow {
	uintptr_t vaddr = 0;
	uint32_t paddr = 0;
	uint64_t length = 0;

	bool to_phys(uintptr_t virt, uint32_t &phys) const;
	bool to_virt(uint32_t phys, uintptr_t &virt) const;
};

} // namespace vov
