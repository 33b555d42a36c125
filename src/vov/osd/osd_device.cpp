// The OSD device's life: OSDInit and OSDExit of the module table, and what pool requests share.
#include <new>

#include "platform/process_long.h"
#include "src/vov/core/module/system_modules.h"
#include "src/vov/osd/osd_region.h"
#include "src/vov/osd/osd_state.h"
#include "vov_log.h"

namespace vov::osd {

OsdState &osd_state()
{
	static plat::NeverDestroyed<OsdState> state;
	return *state;
}

// Null unless pools were requested; OSDInit and free_osd choose by this which memory they deal
// with.
OSDPools *gosd_pools()
{
	return osd_state().pools.get();
}

OSDContext *osd_context()
{
	return osd_state().context;
}

OSDContext *osd_context_for(const char *func)
{
	OSDContext *ctx = osd_context();
	if (!ctx)
		VOV_LOG(VOV_LOG_ERROR, kOsdTag, "func:%s, OSD device hasn't been created\n", func);
	return ctx;
}

namespace {

// Clearing the record makes a second release do nothing.
void release_memory(VOVAlloc &record)
{
	if (record.vaddr)
		VOV_Free(&record, record.vaddr);
	record = VOVAlloc{};
}

} // namespace

// The context is built inside the device's private area, so it lives and goes with the device and
// is never deleted on its own. The device is recorded for free_osd, but osd_context() does not
// return the context until osd_init_shared publishes it.
OSDContext *osd_create_device()
{
	Device *device = alloc_device("OSD", sizeof(OSDContext));
	if (!device) {
		VOV_LOG(VOV_LOG_ERROR, kOsdTag, "alloc_device() error\n");
		return nullptr;
	}
	device->dev_id = DEVICE_ID_OSD;
	device->nr_groups = kOsdGroups;
	auto *ctx = new (device_pri(device)) OSDContext{};
	ctx->device = device;
	osd_state().device = device;
	return ctx;
}

// On failure everything is already released through free_osd, device and pools included, so the
// caller must not touch CTX again.
int osd_init_shared(OSDContext *ctx)
{
	if (sem_init(&ctx->registerlock, 0, 1) != 0) {
		VOV_LOG(VOV_LOG_ERROR, kOsdTag, "sem_init osd->registerlock failed!\n");
		free_osd();
		return -1;
	}
	if (sem_init(&ctx->semRgnList, 0, 1) != 0) {
		VOV_LOG(VOV_LOG_ERROR, kOsdTag, "sem_init osd->semRgnList failed!\n");
		// free_osd leaves semaphores alone, so the first one has to be destroyed here.
		sem_destroy(&ctx->registerlock);
		free_osd();
		return -1;
	}
	// Chains all regions in handle order, 0 to 511; the outer links stay null from the context's
	// value-initialisation.
	OSDRegion *prev = nullptr;
	for (int i = 0; i < kOsdRegions; i++) {
		OSDRegion &region = ctx->regions[i];
		region.handle = i;
		// Zero would name pool 0, so "no block" has to be set explicitly.
		region.pool = -1;
		region.prev = prev;
		if (prev)
			prev->next = &region;
		prev = &region;
	}
	ctx->freerlist = {&ctx->regions[0], &ctx->regions[kOsdRegions - 1]};
	// Slot i is handle i's in every group, also for a region registered before its group is
	// created.
	for (OSDGroup &group : ctx->groups)
		for (int i = 0; i < kOsdRegions; i++)
			group.slots[i].handle = i;
	// Published last, so whoever gets the context finds its semaphores and lists ready.
	osd_state().context = ctx;
	return 0;
}

// Copes with a half-built device, which the failure paths rely on. Semaphores and the published
// context pointer are left to the caller.
void free_osd()
{
	OsdState &state = osd_state();
	OSDContext *ctx =
	        state.device ? static_cast<OSDContext *>(device_pri(state.device)) : nullptr;
	if (ctx) {
		// Pools go before the device, whose private area holds this array, and before the memory
		// they were created over.
		for (OSDMemPool *&pool : ctx->osd_mem) {
			OSD_mem_destroy(pool);
			pool = nullptr;
		}
		free_device(state.device);
	}
	state.device = nullptr;
	if (state.pools) {
		for (int i = 0; i < kOsdPools; i++) {
			release_memory(state.pool_mem[i]);
			state.pools->pool_set[i] = 0;
		}
	} else {
		release_memory(state.osd_dev);
	}
}

} // namespace vov::osd

namespace vov {

using namespace vov::osd;

// With requested pools there is nothing to allocate here, and the call succeeds at once.
int OSDInit()
{
	OsdState &state = osd_state();
	if (state.pools)
		return 0;
	state.osd_dev = VOVAlloc{};
	if (VOV_Alloc(&state.osd_dev, state.pool_size, "osdDev") != 0) {
		VOV_LOG(VOV_LOG_ERROR, kOsdTag, "VOV_Alloc(%d) failed\n", state.pool_size);
		VOV_LOG(VOV_LOG_ERROR, kOsdTag, "alloc_osd failed!\n");
		state.osd_dev = VOVAlloc{};
		return -1;
	}
	OSDContext *ctx = osd_create_device();
	if (!ctx) {
		// No device was recorded, so only the memory has to go back.
		release_memory(state.osd_dev);
		VOV_LOG(VOV_LOG_ERROR, kOsdTag, "alloc_osd failed!\n");
		return -1;
	}
	ctx->osd_mem[0] =
	        OSD_mem_create(reinterpret_cast<void *>(state.osd_dev.vaddr), state.pool_size);
	if (!ctx->osd_mem[0]) {
		VOV_LOG(VOV_LOG_ERROR, kOsdTag, "OSD_mem_create() error\n");
		// The device goes with the memory, or the next start would find it left over.
		free_osd();
		VOV_LOG(VOV_LOG_ERROR, kOsdTag, "alloc_osd failed!\n");
		return -1;
	}
	return osd_init_shared(ctx);
}

// Without a published context only free_osd has work to do.
int OSDExit()
{
	OsdState &state = osd_state();
	if (OSDContext *ctx = state.context) {
		// Regions still there give their buffers and queues back, or the heap keeps them.
		for (OSDRegion &region : ctx->regions) {
			// Has to come before free_osd, which destroys the pools these buffers return to.
			osd_release_pixels(*ctx, region);
			fifo_free(region.timestamps);
			region.timestamps = nullptr;
		}
		sem_destroy(&ctx->semRgnList);
		sem_destroy(&ctx->registerlock);
	}
	free_osd();
	state.context = nullptr;
	return 0;
}

} // namespace vov
