/*
 * Picks a frame's attributes by time, consuming queue entries that a later one has replaced.
 */
#include "src/vov/osd/osd_timestamps.h"

namespace vov::osd {

bool osd_select_attr(OSDRegion &region, uint64_t time_stamp, OSDRgnAttr *out)
{
	if (!region.timestamps) {
		*out = region.attr;
		return true;
	}
	for (;;) {
		void *first;
		void *next;
		if (fifo_pre_get_ptr(region.timestamps, 0, &first) < 0)
			return false;
		const auto *e0 = static_cast<const OSDTimedAttr *>(first);
		if (time_stamp < e0->ts.ts)
			return false;
		// The oldest entry stays until a frame reaches its successor's time.
		if (fifo_pre_get_ptr(region.timestamps, 1, &next) == 0 &&
		    time_stamp >= static_cast<const OSDTimedAttr *>(next)->ts.ts) {
			// With entries at 100, 200 and 300, a frame at 250 drops 100 and uses 200; a later
			// call for 150 then fails.
			fifo_get(region.timestamps, nullptr);
			continue;
		}
		*out = e0->attr;
		return true;
	}
}

} // namespace vov::osd
