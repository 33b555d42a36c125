// The vector entry's blend: the same taps and sums as the table blend, eight outputs at a time on
// the VEZ2 layer, from plans kept in the caller's work buffer.
#pragma once

#include "src/vov/video/scale/nv12_taps.h"
#include "src/vov/video/scale/nv12_window.h"

namespace vov::video {

// False, with nothing written, when the plans do not fit nv12_scale_work_bytes of the destination,
// when the window is narrower than one gather, or when a group of outputs spans more source bytes
// than one gather reaches (ratios above about 4); the caller then blends through the tables.
bool nv12_blend_vector(const Nv12Window &w, const Nv12Destination &d, Nv12TapRule rule, void *work);

} // namespace vov::video
