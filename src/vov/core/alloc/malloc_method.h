// The heap method: a plain page-aligned 32 MiB block without physical addresses, for running the
// allocator where no contiguous-memory driver exists.
#pragma once

#include <cstdlib>
#include <memory>

#include "src/vov/core/alloc/alloc_method.h"

namespace vov {

class MallocMethod : public AllocMethod {
public:
	static constexpr int32_t kLength = 33554432;

	int init(MappedRegion &region) override { return alloc_malloc_init(region); }
	uint32_t get_paddr(uintptr_t vaddr) const override { return alloc_malloc_get_paddr(vaddr); }

private:
	// The method's steps under the names its log records carry.
	int alloc_malloc_init(MappedRegion &region);
	uint32_t alloc_malloc_get_paddr(uintptr_t vaddr) const;

	struct FreeBlock {
		void operator()(void *block) const { std::free(block); }
	};
	std::unique_ptr<void, FreeBlock> block_;
};

} // namespace vov
