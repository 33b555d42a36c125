// The debug snapshot of a picture region: "/tmp/mountdir/osdsnap<handle>.pic", when it exists. A
// file put in place while frames are drawn is found within DebugFileProbe::kRecheck.
#pragma once

#include "vov_osd.h"

namespace vov::osd {

// Appends the picture's pixels to its snapshot file while the file is shorter than one picture,
// so an empty file gets one picture and a full one is left alone.
void osd_snapshot_picture(int handle, const OSDRgnAttr &attr);
// The next snapshot of region HANDLE looks for its file, however recently it was missing.
void osd_snapshot_look_again(int handle);

} // namespace vov::osd
