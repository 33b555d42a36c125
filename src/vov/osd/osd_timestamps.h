// Timestamped attributes of line, rect and cover regions: the queue entry, and which entry a
// frame is drawn with.
#pragma once

#include <cstdint>

#include "src/vov/osd/osd_context.h"

namespace vov::osd {

inline constexpr int kOsdTimestampEntries = 25;

// One queue entry: 56 bytes on the camera.
struct OSDTimedAttr {
	OSDRgnAttr attr;
	OSDRgnTimestamp ts;
};
#if UINTPTR_MAX == 0xffffffffu
static_assert(sizeof(OSDTimedAttr) == 56);
#endif

// The attributes REGION is drawn with in a frame of TIME_STAMP, into OUT: its own without a
// queue; else the newest queued entry whose time has come, dropping the older ones; false when
// no entry's time has come. Called with semRgnList held.
bool osd_select_attr(OSDRegion &region, uint64_t time_stamp, OSDRgnAttr *out);

} // namespace vov::osd
