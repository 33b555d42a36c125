// The OSD's process-wide state: the pool size, the memory records of the "osdDev" memory and of
// the four requested pools, `gosd_pools`, the device and the published context. Start-up and
// shut-down (module table, pool requests) change it; the drawing and the image-processing wrapper
// read it.
#pragma once

#include <array>
#include <cstdint>
#include <memory>

#include "src/vov/osd/osd_context.h"
#include "vov_alloc.h"

namespace vov::osd {

// The group a handle was last registered in. Every handle has its entry from the start; the group
// word (-1 until the first registration) is set under registerlock and read by the pool choice,
// which holds only semRgnList.
struct OSDHandleSign {
	std::atomic<int32_t> group{-1};
	int32_t handle;
};

struct OSDPools {
	std::array<OSDHandleSign, kOsdRegions> sign;
	int32_t request_count;
	int32_t cur_handle;
	int32_t cur_group;
	int32_t pool_set[kOsdPools];
};

struct OsdState {
	int32_t pool_size = 1048576;
	VOVAlloc osd_dev{};
	VOVAlloc pool_mem[kOsdPools]{};
	// Created by the first pool request and kept for the process.
	std::unique_ptr<OSDPools> pools;
	// The device, also while pool requests have made it but not yet published the context.
	Device *device = nullptr;
	OSDContext *context = nullptr;
};

OsdState &osd_state();
// The published context, or null after logging that there is no OSD device (FUNC's message).
OSDContext *osd_context_for(const char *func);

inline bool osd_handle_valid(int handle)
{
	return unsigned(handle) < unsigned(kOsdRegions);
}

inline bool osd_group_valid(int grp_num)
{
	return unsigned(grp_num) < unsigned(kOsdGroups);
}

OSDPools *gosd_pools();

// Makes the OSD device with its zeroed context; null (logged) when it cannot be had.
OSDContext *osd_create_device();
// The semaphores and the free region list; then publishes the context. -1 (logged, everything
// released through free_osd) on failure.
int osd_init_shared(OSDContext *ctx);
// Frees the device, the pool memory and the pools' allocator records.
void free_osd();

// The pool of the current handle's group: 0 (logged) when the handle was never registered.
int osd_mem_pool_select();
int osd_get_cur_pool();
int osd_pools_requested();
uint32_t osd_virt_to_phys(uintptr_t addr);

// The memory the image-processing unit stages in: with requested pools the current group's pool,
// else the "osdDev" memory; POOL indexes the context's `osd_mem`.
struct OsdStaging {
	uintptr_t vaddr;
	uint32_t paddr;
	int32_t length;
	int pool;
};
OsdStaging osd_staging_memory();
// The OSD_mem pool over staging memory POOL, or null.
OSDMemPool *osd_staging_pool(int pool);

} // namespace vov::osd
