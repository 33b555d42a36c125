// The reserved-memory method: maps the region the kernel reserved with "rmem=" on its command line
// through "/dev/rmem", and flushes caches through the same driver.
#pragma once

#include <optional>

#include "platform/unique_fd.h"
#include "src/vov/core/alloc/alloc_method.h"
#include "src/vov/core/alloc/device_mapping.h"
#include "src/vov/core/alloc/rmem_cmdline.h"

namespace vov {

class KmallocMethod : public AllocMethod {
public:
	int init(MappedRegion &region) override { return alloc_kmem_init(region); }
	uint32_t get_paddr(uintptr_t vaddr) const override { return alloc_kmem_get_paddr(vaddr); }
	uintptr_t get_vaddr(uint32_t paddr) const override { return alloc_kmem_get_vaddr(paddr); }
	int flush_cache(uintptr_t vaddr, int size, int dir) override
	{
		return alloc_kmem_flush_cache(vaddr, size, dir);
	}

	// The "rmem=" entry of the first 512 bytes of "/proc/cmdline"; none (logged) when absent.
	static std::optional<RmemRegion> get_kmem_info();

private:
	// The method's steps under the names its log records carry.
	int alloc_kmem_init(MappedRegion &region);
	uint32_t alloc_kmem_get_paddr(uintptr_t vaddr) const;
	uintptr_t alloc_kmem_get_vaddr(uint32_t paddr) const;
	int alloc_kmem_flush_cache(uintptr_t vaddr, int size, int dir);

	plat::UniqueFd fd_;
	DeviceMapping mapping_;
	RegionWindow window_;
};

} // namespace vov
