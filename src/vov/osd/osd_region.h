// What region creation, deletion and the attribute calls share. Everything here runs with
// semRgnList held.
#pragma once

#include <cstdint>

#include "src/vov/osd/osd_context.h"

namespace vov::osd {

// The pool a pic_rmem block of HANDLE comes from: the pool of the group the handle was last
// registered in when pools were requested, else the "osdDev" pool 0.
int osd_region_pool(int handle);
// SIZE bytes of pool POOL; null when the pool was never set up or has no room.
void *osd_pool_alloc(OSDContext &ctx, int pool, uint64_t size);
// Gives REGION's pixel buffer back to the heap or its pool.
void osd_release_pixels(OSDContext &ctx, OSDRegion &region);

// Changes REGION to ATTR: 0, or -1 (logged) with the region as it was.
int osd_set_rgn_attr_locked(OSDContext &ctx, OSDRegion &region, const OSDRgnAttr &attr);

} // namespace vov::osd
