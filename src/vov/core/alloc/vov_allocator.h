// The allocator service behind the VOV_Alloc calls: one lock around the allocator object and the
// two fast-start reservations. It starts lazily on the first call; the internal helpers run under
// the lock, so start-up can make its reservations without re-entering itself.
#pragma once

#include <mutex>

#include "src/vov/core/alloc/alloc_manager.h"
#include "vov_alloc.h"

namespace vov {

class VovAllocator {
public:
	VovAllocator();

	int init();
	int alloc(VOVAlloc *alloc, int size, const char *owner);
	void free(VOVAlloc *alloc, uintptr_t vaddr);
	int sp_alloc(VOVAlloc *alloc, uintptr_t vaddr);
	int get_info(VOVAlloc *alloc, uintptr_t vaddr);
	uint32_t virt_to_phys(uintptr_t vaddr);
	uintptr_t phys_to_virt(uint32_t paddr);
	int flush_cache(uintptr_t vaddr, int size, int dir);
	int set_attr(VOVAlloc *alloc);
	int get_attr(VOVAlloc *alloc);
	void dump();
	void dump_to_file();

private:
	struct Reservation {
		VOVAlloc record{};
		bool reserved = false;
		// Set while a holder that must have the block alone has it (see alloc_locked).
		bool lent = false;
	};

	// Takes the lock and starts the allocator; the lock is held only when it runs.
	std::unique_lock<std::mutex> lock_started();
	// The same for the attribute calls, which refuse a missing record before locking.
	std::unique_lock<std::mutex> lock_started_for_attr(const VOVAlloc *alloc);
	int init_locked();
	void reserve_locked(Reservation &reservation, int size, const char *owner,
	                    const char *failure);
	int alloc_locked(VOVAlloc *alloc, int size, const char *owner);
	// The reservation OWNER receives, if one is held for it.
	Reservation *reservation_for(const char *owner);
	int get_info_locked(VOVAlloc *alloc, uintptr_t vaddr);

	std::mutex mutex_;
	Allocator allocator_;
	Reservation ncubuf_;
	Reservation vbm_pool0_;
};

// The process's allocator, behind the public calls.
VovAllocator &vov_allocator();

} // namespace vov
