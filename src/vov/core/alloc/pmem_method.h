// The physical-memory method: maps the region of the driver "/dev/pmem", whose size the command
// line's "pmem=" entry gives and whose physical address the driver reports.
#pragma once

#include "src/vov/core/alloc/alloc_method.h"
#include "src/vov/core/alloc/device_mapping.h"

namespace vov {

class PmemMethod : public AllocMethod {
public:
	int init(MappedRegion &region) override { return alloc_pmem_init(region); }
	uint32_t get_paddr(uintptr_t vaddr) const override { return alloc_pmem_get_paddr(vaddr); }
	uintptr_t get_vaddr(uint32_t paddr) const override { return alloc_pmem_get_vaddr(paddr); }

	// Bytes of the "pmem=" entry of the first 512 bytes of "/proc/cmdline"; -1 (logged) when
	// absent.
	static int64_t get_pmem_size();

private:
	// The method's steps under the names its log records carry.
	int alloc_pmem_init(MappedRegion &region);
	uint32_t alloc_pmem_get_paddr(uintptr_t vaddr) const;
	uintptr_t alloc_pmem_get_vaddr(uint32_t paddr) const;

	DeviceMapping mapping_;
	RegionWindow window_;
};

} // namespace vov
