// The per-pixel bilinear blend in sixteenths over column tables kept in the caller's work buffer:
// all of the scalar entry's scaling, and the vector entry's wherever its plans do not apply.
#pragma once

#include "src/vov/video/scale/nv12_taps.h"
#include "src/vov/video/scale/nv12_window.h"

namespace vov::video {

// WORK holds nv12_scale_work_bytes(d.width, d.height) bytes, of any alignment.
void nv12_blend_tables(const Nv12Window &w, const Nv12Destination &d, Nv12TapRule rule, void *work);

} // namespace vov::video
