/*
 * Serves allocation requests from one allocator object, with every access to it and to the two
 * reservations made under one mutex. Public methods check their arguments, take the lock through a
 * helper that also starts the allocator, and then work through the locked helpers, which must not
 * lock again. Starting may set aside two blocks, which later requests receive when their owner
 * name matches. Freeing such a block keeps it reserved, while other blocks go back to the
 * allocator.
 */
#include "src/vov/core/alloc/vov_allocator.h"

#include <cstring>

#include "platform/process_long.h"
#include "src/vov/core/alloc/alloc_log.h"
#include "src/vov/core/alloc/fast_start.h"

namespace vov {

namespace {

#if ZERCAM_TARGET_POINTER_BYTES == 4
// The record crosses the C interface, so callers and this code must agree on its layout.
static_assert(sizeof(VOVAlloc) == 148, "the caller's record is 148 bytes on the camera");
#endif

#define API_LOG(level, ...) VOV_LOG((level), alloc_tag::kApi, __VA_ARGS__)

} // namespace

VovAllocator::VovAllocator() : allocator_("kmalloc", "continuous") {}

VovAllocator &vov_allocator()
{
	// Built on the first call; the language makes that happen once even when threads race for it.
	static plat::NeverDestroyed<VovAllocator> instance;
	return *instance;
}

// The result doubles as the success flag: after a failed start it owns no mutex and tests false,
// which is what the callers check.
std::unique_lock<std::mutex> VovAllocator::lock_started()
{
	std::unique_lock lock(mutex_);
	if (init_locked() != 0) {
		API_LOG(VOV_LOG_ERROR, "vov init failed\n");
		lock.unlock();
	}
	return lock;
}

int VovAllocator::init()
{
	std::lock_guard lock(mutex_);
	return init_locked();
}

void VovAllocator::reserve_locked(Reservation &reservation, int size, const char *owner,
                                  const char *failure)
{
	// The names passed for reserving start with an R, so reservation_for does not match them and
	// the block comes from the allocator itself.
	reservation.reserved = alloc_locked(&reservation.record, size, owner) == 0;
	if (!reservation.reserved)
		API_LOG(VOV_LOG_ERROR, "%s", failure);
}

// The caller holds the mutex. Once the allocator runs, this returns at once, so the parameters are
// read and the reservations tried only in the call that starts it.
int VovAllocator::init_locked()
{
	if (allocator_.inited())
		return 0;
	// Nothing is reserved without a running allocator: a reservation would only start it again.
	if (allocator_.init() != 0) {
		API_LOG(VOV_LOG_ERROR, "alloc init failed\n");
		return -1;
	}
	FastStartParams params;
	// Without parameters there is nothing to set aside, but the allocator is running, so the start
	// still counts as a success.
	if (read_fast_start_params(params) != 0) {
		vbm_pool0_.reserved = false;
		return 0;
	}
	// A count of 0 or less turns off both reservations, not only the frame pool.
	if (params.nrvbs <= 0) {
		API_LOG(VOV_LOG_INFO,
		        "FASTSTART_EN width:%d height:%d nrvbs:%d ncubuf_len:%d disabled\n",
		        params.width, params.height, params.nrvbs, params.ncubuf_len);
		vbm_pool0_.reserved = false;
		return 0;
	}
	API_LOG(VOV_LOG_INFO, "FASTSTART_EN width:%d height:%d nrvbs:%d ncubuf_len:%d\n",
	        params.width, params.height, params.nrvbs, params.ncubuf_len);
	// A size out of range is requested as 0, which the manager refuses like any bad size.
	reserve_locked(ncubuf_, ncubuf_reservation_bytes(params).value_or(0), "Rncubuf",
	               "alloc ncubuf failed\n");
	reserve_locked(vbm_pool0_, frame_reservation_bytes(params).value_or(0), "RVBMPool0",
	               "alloc init failed\n");
	allocator_.alloc_dump_to_file();
	// The reservations are optional: their failure is logged, the allocator runs without them.
	return 0;
}

// The name must match exactly and its block must have been reserved; in all other cases, a null
// owner included, the request goes to the allocator.
VovAllocator::Reservation *VovAllocator::reservation_for(const char *owner)
{
	if (!owner)
		return nullptr;
	if (std::strcmp(owner, "ncubuf") == 0 && ncubuf_.reserved)
		return &ncubuf_;
	if (std::strcmp(owner, "VBMPool0") == 0 && vbm_pool0_.reserved)
		return &vbm_pool0_;
	return nullptr;
}

int VovAllocator::alloc_locked(VOVAlloc *alloc, int size, const char *owner)
{
	// With a reserved length of 4096, sizes 1 to 4096 receive the reserved block, and 4097 goes on
	// to the allocator below. So does a request that comes while the block is lent.
	if (Reservation *reservation = reservation_for(owner)) {
		// The reserved block is no answer to a size that asks for nothing.
		if (size <= 0) {
			API_LOG(VOV_LOG_ERROR, "%s alloc size %d is invalid\n", owner, size);
			return -1;
		}
		if (reservation->lent) {
			API_LOG(VOV_LOG_WARN,
			        "%s alloc: the reserved block is still held, allocating anew\n",
			        owner);
		} else if (size <= reservation->record.length) {
			API_LOG(VOV_LOG_INFO,
			        reservation == &ncubuf_ ? "%s alloc use g_ncubuf_alloc\n"
			                                : "%s alloc use g_VBMPool0_alloc\n",
			        owner);
			*alloc = reservation->record;
			// A pool 0 whose frames are still held keeps its memory past its
			// destruction, so the next pool 0 must not be given the same block. The
			// ISP's buffer may be shared: the driver is handed the new one before the
			// old one is freed and uses one only.
			reservation->lent = reservation == &vbm_pool0_;
			// The caller received a copy of the record, so changing its fields leaves the
			// reservation's record as it was.
			return 0;
		} else {
			API_LOG(VOV_LOG_WARN,
			        "%s alloc size %d above the reserved %d, allocating anew\n", owner,
			        size, reservation->record.length);
		}
	}
	uintptr_t vaddr = allocator_.alloc_mem(size, owner);
	if (!vaddr) {
		API_LOG(VOV_LOG_ERROR, "g_alloc.alloc_mem failed\n");
		allocator_.dump_mem_status();
		return -1;
	}
	if (get_info_locked(alloc, vaddr) != 0) {
		API_LOG(VOV_LOG_ERROR, "VOV_Get_info failed\n");
		allocator_.dump_mem_status();
		return -1;
	}
	allocator_.alloc_dump_to_file();
	return 0;
}

int VovAllocator::alloc(VOVAlloc *alloc, int size, const char *owner)
{
	if (!alloc) {
		API_LOG(VOV_LOG_ERROR, "VOVAlloc *alloc = NULL\n");
		return -1;
	}
	// The lock lives until the function returns, so the allocation and the filling of the record
	// are one step to other threads.
	auto lock = lock_started();
	if (!lock)
		return -1;
	return alloc_locked(alloc, size, owner);
}

void VovAllocator::free(VOVAlloc *alloc, uintptr_t vaddr)
{
	if (!alloc || !vaddr) {
		API_LOG(VOV_LOG_ERROR, "VOVAlloc *alloc == NULL or ptr == NULL\n");
		return;
	}
	auto lock = lock_started();
	if (!lock)
		return;
	// The address in the caller's record, not the separate argument, decides whether this is a
	// reserved block. Such a block never reaches free_mem, so it can serve a later request.
	if (ncubuf_.reserved && alloc->vaddr == ncubuf_.record.vaddr) {
		API_LOG(VOV_LOG_INFO, "%s free g_ncubuf_alloc\n", alloc->owner);
		return;
	}
	if (vbm_pool0_.reserved && alloc->vaddr == vbm_pool0_.record.vaddr) {
		API_LOG(VOV_LOG_INFO, "%s free g_VBMPool0_alloc\n", alloc->owner);
		// From here on the next matching pool request may receive the reserved block again.
		vbm_pool0_.lent = false;
		return;
	}
	// The record is filled while the block is still allocated. An address without info ends the
	// call here, with nothing freed.
	if (get_info_locked(alloc, vaddr) != 0) {
		API_LOG(VOV_LOG_ERROR, "VOV_Get_info failed\n");
		return;
	}
	allocator_.free_mem(vaddr);
	// Only the caller's record is changed here: a count of 2 becomes 1 and the addresses stay,
	// while 1 becomes 0 and both are cleared.
	if (--alloc->ref_cnt == 0) {
		alloc->vaddr = 0;
		alloc->paddr = 0;
	}
	allocator_.alloc_dump_to_file();
}

int VovAllocator::sp_alloc(VOVAlloc *alloc, uintptr_t vaddr)
{
	if (!alloc || !vaddr) {
		API_LOG(VOV_LOG_ERROR, "VOVAlloc *alloc == NULL or ptr == NULL\n");
		return -1;
	}
	auto lock = lock_started();
	if (!lock)
		return -1;
	// Works on an address that is already allocated, so no size is passed; the record is then
	// filled from the allocator's info for that address.
	if (!allocator_.sp_alloc_mem(vaddr)) {
		API_LOG(VOV_LOG_ERROR, "g_alloc.alloc_mem failed\n");
		return -1;
	}
	if (get_info_locked(alloc, vaddr) != 0) {
		API_LOG(VOV_LOG_ERROR, "VOV_Get_info failed\n");
		return -1;
	}
	allocator_.alloc_dump_to_file();
	return 0;
}

// Needs the lock held, because the info comes from the allocator and must not change while the
// record is filled from it. On failure the record is left untouched.
int VovAllocator::get_info_locked(VOVAlloc *alloc, uintptr_t vaddr)
{
	const AllocInfo *info = allocator_.get_mem_info(vaddr);
	if (!info) {
		API_LOG(VOV_LOG_ERROR, "get alloc info error\n");
		return -1;
	}
	fill_alloc_record(*alloc, *info);
	return 0;
}

int VovAllocator::get_info(VOVAlloc *alloc, uintptr_t vaddr)
{
	if (!alloc || !vaddr) {
		API_LOG(VOV_LOG_ERROR, "%s VOVAlloc *alloc == NULL or ptr == NULL\n",
		        "VOV_Get_Info");
		return -1;
	}
	auto lock = lock_started();
	if (!lock)
		return -1;
	return get_info_locked(alloc, vaddr);
}

// A result of 0 may also mean that the allocator could not be started.
uint32_t VovAllocator::virt_to_phys(uintptr_t vaddr)
{
	auto lock = lock_started();
	if (!lock)
		return 0;
	return allocator_.get_paddr(vaddr);
}

uintptr_t VovAllocator::phys_to_virt(uint32_t paddr)
{
	auto lock = lock_started();
	if (!lock)
		return 0;
	return allocator_.get_vaddr(paddr);
}

int VovAllocator::flush_cache(uintptr_t vaddr, int size, int dir)
{
	auto lock = lock_started();
	if (!lock)
		return -1;
	return allocator_.flush_cache(vaddr, size, dir);
}

std::unique_lock<std::mutex> VovAllocator::lock_started_for_attr(const VOVAlloc *alloc)
{
	if (!alloc) {
		API_LOG(VOV_LOG_ERROR, "VOVAlloc *alloc == NULL\n");
		// An empty lock owns no mutex, so the callers' single test covers both a null record and a
		// failed start.
		return {};
	}
	return lock_started();
}

int VovAllocator::set_attr(VOVAlloc *alloc)
{
	auto lock = lock_started_for_attr(alloc);
	if (!lock)
		return -1;
	// Both the address and the wanted attribute are taken from the caller's record.
	return allocator_.set_mem_attr(alloc->vaddr, alloc->mem_attr);
}

int VovAllocator::get_attr(VOVAlloc *alloc)
{
	auto lock = lock_started_for_attr(alloc);
	if (!lock)
		return -1;
	// The attribute is both stored in the record and returned. When the start fails, -1 is
	// returned and the record keeps its old value.
	alloc->mem_attr = allocator_.get_mem_attr(alloc->vaddr);
	return alloc->mem_attr;
}

// Like the other calls, this starts the allocator if it is not running yet, so a dump can be the
// call that makes the reservations.
void VovAllocator::dump()
{
	auto lock = lock_started();
	if (!lock)
		return;
	allocator_.dump_mem_status();
}

void VovAllocator::dump_to_file()
{
	auto lock = lock_started();
	if (!lock)
		return;
	allocator_.alloc_dump_to_file();
}

} // namespace vov
