// The words a cover or picture layer carries to the image-processing unit, by chip class.
#pragma once

#include <cstdint>

#include "vov_osd.h"

namespace vov::osd {

// The unit's layer format of a picture of PIXEL_FORMAT: 5 on chips 0..2, by table on chips 3..20,
// 0 (which the unit refuses) on any other chip.
uint32_t osd_layer_format(uint32_t pixel_format);
// The layer parameter: the global alpha, on chips 3..20 with 0x100 when alpha is not enabled.
uint32_t osd_layer_param(const OSDGrpRgnAttr &grp_attr);
// A cover's 0xAARRGGBB colour with its alpha scaled by the global alpha when alpha is enabled.
uint32_t osd_cover_colour(uint32_t colour, const OSDGrpRgnAttr &grp_attr);

} // namespace vov::osd
