/*
 * Backs the allocator with one heap block, reporting 0 as its physical base.
 */
#include "src/vov/core/alloc/malloc_method.h"

#include <unistd.h>

#include "src/vov/core/alloc/alloc_log.h"

namespace vov {

int MallocMethod::alloc_malloc_init(MappedRegion &region)
{
	size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
	// aligned_alloc needs a length that is a multiple of the alignment: with 4096-byte pages,
	// 33554432 is 8192 pages. reset also frees a block left by an earlier init.
	block_.reset(std::aligned_alloc(page, kLength));
	if (!block_) {
		ALLOC_LOG_AS(__func__, VOV_LOG_ERROR, alloc_tag::kMalloc,
		             "alloc_malloc_init malloc %d failed\n", kLength);
		return -1;
	}
	region = {reinterpret_cast<uintptr_t>(block_.get()), 0, kLength};
	log_mapped_region(alloc_tag::kMalloc, "malloc", region);
	return 0;
}

uint32_t MallocMethod::alloc_malloc_get_paddr(uintptr_t) const
{
	ALLOC_LOG_AS(__func__, VOV_LOG_ERROR, alloc_tag::kMalloc,
	             "alloc_malloc_get_paddr is not support\n");
	return 0;
}

} // namespace vov
