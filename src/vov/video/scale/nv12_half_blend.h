// The vector entry's exact 2:1 downscale on both axes. Its pixel-centre taps all fall halfway
// between two samples (weight 8 of 16 on each axis), so every output is the floor average of a
// 2 x 2 block: the same bytes as the general blend, without gathers or multiplies.
#pragma once

#include "src/vov/video/scale/nv12_window.h"

namespace vov::video {

// False, with nothing written, unless the window is exactly twice the destination on both axes and
// a destination row holds at least one vector.
bool nv12_blend_half(const Nv12Window &w, const Nv12Destination &d);

} // namespace vov::video
