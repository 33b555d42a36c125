// The OSD's memory pools: the "osdDev" size, pool requests before start-up, and which pool a
// region or a drawing pass uses.
#include <cinttypes>
#include <new>

#include "src/vov/osd/osd_state.h"
#include "vov_log.h"

namespace vov::osd {

namespace {

// Sets up pool POOL_ID over RECORD's fresh memory: 0, or -1 with everything it took released.
int init_osd_pool(unsigned pool_id, int size)
{
	OsdState &state = osd_state();
	VOVAlloc &record = state.pool_mem[pool_id];
	// The first pool requested before the device exists creates it; later ones find the context
	// through the device.
	OSDContext *ctx = state.device ? static_cast<OSDContext *>(device_pri(state.device))
	                               : osd_create_device();
	if (!ctx) {
		// The memory was allocated by the caller, VOV_OSD_MemPoolRequest, which does not free it
		// when this function fails. The record is cleared so that nothing reads the freed
		// addresses from it.
		VOV_Free(&record, record.vaddr);
		record = VOVAlloc{};
		VOV_LOG(VOV_LOG_ERROR, kOsdTag, "alloc_osd_pool failed!\n");
		return -1;
	}
	ctx->osd_mem[pool_id] = OSD_mem_create(reinterpret_cast<void *>(record.vaddr), size);
	VOV_LOG(VOV_LOG_DEBUG, kOsdTag, "ipu pool[%d] vaddr = 0x%08" PRIxPTR " , size = 0x%08x \n",
	        pool_id, record.vaddr, size);
	if (!ctx->osd_mem[pool_id]) {
		VOV_LOG(VOV_LOG_ERROR, kOsdTag, "OSD_mem_create() error\n");
		VOV_Free(&record, record.vaddr);
		record = VOVAlloc{};
		VOV_LOG(VOV_LOG_ERROR, kOsdTag, "alloc_osd_pool failed!\n");
		return -1;
	}
	// Skipped once a context is recorded, so further pools do not set up the shared parts again.
	if (!state.context && osd_init_shared(ctx) != 0)
		return -1;
	// Marked last, so an ID whose set-up failed is not refused as already set.
	state.pools->pool_set[pool_id] = 1;
	return 0;
}

} // namespace

// Works on cur_handle, which osd_region_pool stores just before. Pool 0 is the fallback, with an
// error logged, when there are no pools, the handle is out of range or its group is still -1. The
// group is returned without a range check, so callers check it before indexing.
int osd_mem_pool_select()
{
	OSDPools *pools = gosd_pools();
	int handle = pools ? pools->cur_handle : -1;
	if (handle >= 0 && handle < kOsdRegions) {
		int group = pools->sign[size_t(handle)].group.load(std::memory_order_relaxed);
		if (group != -1)
			return group;
	}
	VOV_LOG(VOV_LOG_ERROR, kOsdTag, "line %d ,gosd_pools->sign[handle]->group error\n",
	        __LINE__);
	return 0;
}

// Reads through the pools record unchecked: call it only once pools exist, as osd_staging_memory
// does.
int osd_get_cur_pool()
{
	return gosd_pools()->cur_group;
}

// Compare the result with 1 or test its sign: the -1 for "no pools" also counts as true.
int osd_pools_requested()
{
	return gosd_pools() ? 1 : -1;
}

OsdStaging osd_staging_memory()
{
	OsdState &state = osd_state();
	int pool = state.pools ? osd_get_cur_pool() : 0;
	// A pool number out of range comes back with zero addresses and length, so that the caller can
	// still report it.
	if (pool < 0 || pool >= kOsdPools)
		return {0, 0, 0, pool};
	const VOVAlloc &record = state.pools ? state.pool_mem[pool] : state.osd_dev;
	return {record.vaddr, record.paddr, record.length, pool};
}

OSDMemPool *osd_staging_pool(int pool)
{
	OSDContext *ctx = osd_context();
	return ctx && pool >= 0 && pool < kOsdPools ? ctx->osd_mem[pool] : nullptr;
}

uint32_t osd_virt_to_phys(uintptr_t addr)
{
	OsdStaging memory = osd_staging_memory();
	// The offset within the current staging memory carries over: with vaddr 0x70000000 and paddr
	// 0x40000000, address 0x70000100 gives 0x40000100. ADDR must lie in that memory, which is not
	// checked.
	return static_cast<uint32_t>(addr - memory.vaddr + memory.paddr);
}

} // namespace vov::osd

using namespace vov::osd;

extern "C" int VOV_OSD_SetPoolSize(int size)
{
	VOV_LOG(VOV_LOG_INFO, kOsdTag, "VOV_OSD_SetPoolSize:%d\n", size);
	// A refused size leaves the one set earlier in force; nothing is allocated here.
	if (size <= 0)
		return -1;
	osd_state().pool_size = size;
	return 0;
}

extern "C" int VOV_OSD_MemPoolRequest(unsigned int pool_id, int size, const char *name)
{
	OsdState &state = osd_state();
	if (pool_id >= kOsdPools) {
		VOV_LOG(VOV_LOG_ERROR, kOsdTag, "%s(%d):poolID error,request pooID is %d\n",
		        __func__, __LINE__, pool_id);
		return -1;
	}
	// The record stays even if this request fails later, and from then on osd_staging_memory reads
	// pool_mem instead of osd_dev.
	if (!state.pools) {
		state.pools.reset(new (std::nothrow) OSDPools{});
		if (!state.pools) {
			VOV_LOG(VOV_LOG_ERROR, kOsdTag, "%s(%d):malloc pool error\n", __func__,
			        __LINE__);
			return -1;
		}
	}
	// Must come before the record is cleared below, or the addresses of a pool in use would be
	// lost.
	if (state.pools->pool_set[pool_id]) {
		VOV_LOG(VOV_LOG_ERROR, kOsdTag, "%s(%d):mem pool already set\n", __func__,
		        __LINE__);
		return -1;
	}
	VOVAlloc &record = state.pool_mem[pool_id];
	record = VOVAlloc{};
	int result = -1;
	if (VOV_Alloc(&record, size, name) != 0) {
		record = VOVAlloc{};
		VOV_LOG(VOV_LOG_ERROR, kOsdTag, "VOV_Alloc(%d) failed\n", size);
		VOV_LOG(VOV_LOG_ERROR, kOsdTag, "alloc_osd_pool failed!\n");
	} else {
		result = init_osd_pool(pool_id, size);
	}
	// Counts failed allocations and set-ups as well, but not the requests refused above.
	state.pools->request_count++;
	VOV_LOG(VOV_LOG_ERROR, kOsdTag, "%s(%d):request osd pool count %d \n", __func__, __LINE__,
	        state.pools->request_count);
	return result;
}
