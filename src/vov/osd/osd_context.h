// The OSD's shared data model: regions, the per-group slots and drawing lists, and the context
// that lives in the OSD device's private area. Shared by every OSD source file.
#pragma once

#include <semaphore.h>

#include <atomic>
#include <cstdint>

#include "src/vov/core/module/device_group.h"
#include "src/vov/osd/osd_mem.h"
#include "vov_fifo.h"
#include "vov_log.h"
#include "vov_osd.h"

namespace vov::osd {

// Every OSD line is printed under this one tag; the failures at the error level.
inline constexpr const char *kOsdTag = "OSD";
#define OSD_ERR(...) VOV_LOG(VOV_LOG_ERROR, kOsdTag, __VA_ARGS__)

inline constexpr int kOsdRegions = 512;
inline constexpr int kOsdGroups = 4;
inline constexpr int kOsdPools = 4;

static_assert(sizeof(OSDGrpRgnAttr) == 36);
// The camera's sizes; the pointer-width data words make them larger on a 64-bit host.
#if UINTPTR_MAX == 0xffffffffu
static_assert(sizeof(OSDRgnAttr) == 32);
static_assert(sizeof(OSDRgnAttrData) == 8);
#endif
static_assert(sizeof(OSDRgnTimestamp) == 24);

struct OSDRegion {
	int32_t handle;
	OSDRgnAttr attr;
	int32_t created;
	// Changed under registerlock, read by a deletion under semRgnList.
	std::atomic<int32_t> group_refs;
	OSDRegion *prev;
	OSDRegion *next;
	Fifo *timestamps;
	// The pool a pic_rmem buffer came from: it goes back there, and its physical address is
	// that pool's. -1 without a pool block.
	int32_t pool;
	// OsdRegionFault bits already said for the attributes as set: a bad region is drawn on
	// every frame by every group it is in, but said once until its attributes change.
	mutable std::atomic<uint32_t> faults_told;
};

enum OsdRegionFault : uint32_t {
	OSD_FAULT_OUTSIDE = 1u << 0,
	OSD_FAULT_EMPTY_PLACE = 1u << 1,
	OSD_FAULT_COVER_FORMAT = 1u << 2,
};

// Whether FAULT of REGION is to be said now: the first time since its attributes were set.
inline bool osd_first_told(const OSDRegion &region, OsdRegionFault fault)
{
	return (region.faults_told.fetch_or(fault) & fault) == 0;
}

struct OSDGrpRgnSlot {
	int32_t handle;
	int32_t registered;
	OSDGrpRgnAttr attr;
	int32_t last_line;
	int32_t edge_last_lines[4];
	OSDGrpRgnSlot *prev;
	OSDGrpRgnSlot *next;
};

// The drawing list as a frame's first pass found it: registered slots in drawing order, linked
// among themselves. Taken under registerlock, then walked under semRgnList by the group's worker
// alone, so the two semaphores are never held together; the second pass of the frame walks the
// same copy, with the last lines the first pass left in it.
struct OSDPassList {
	OSDGrpRgnSlot slots[kOsdRegions];
	OSDGrpRgnSlot *head;
	int32_t count;
};

struct OSDGroup {
	int32_t grp_num;
	OSDGrpRgnSlot slots[kOsdRegions];
	OSDGrpRgnSlot *head;
	OSDGrpRgnSlot *tail;
	// Switched by Start and Stop without a lock while the worker draws.
	std::atomic<int32_t> running;
	int32_t priority_raised;
	OSDPassList pass;
};

struct OSDRegionList {
	OSDRegion *head;
	OSDRegion *tail;
};

struct OSDContext {
	OSDGroup groups[kOsdGroups];
	OSDRegion regions[kOsdRegions];
	sem_t registerlock;
	sem_t semRgnList;
	OSDRegionList freerlist;
	OSDRegionList used;
	Device *device;
	// Without requested pools entry 0 is the pool over the "osdDev" memory; with them entry i
	// is pool i's.
	OSDMemPool *osd_mem[kOsdPools];
};

// The published context, or null while there is no OSD device.
OSDContext *osd_context();

} // namespace vov::osd
