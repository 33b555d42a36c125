// A reference drawing of OSD regions onto a complete NV12 frame, written from the drawing rules
// alone and sharing no code with the OSD library: its own box stepper and bitmap walk, covers and
// pictures through the simulated image-processing unit's colour rules and blend.
#pragma once

#include <cstdint>
#include <vector>

#include "vov_osd.h"

namespace zercam::test::video {

struct RefRegion {
	OSDRgnAttr attr;
	OSDGrpRgnAttr grp;
	// Bitmap bytes, or a picture's pixels as the chip stores them.
	const uint8_t *pixels;
};

// The frame: WIDTH x HEIGHT, rows of (WIDTH + 15) & ~15 bytes, chroma after the height rounded up
// to 16 rows.
struct RefFrame {
	int width;
	int height;
	uint8_t *nv12;
};

// Draws REGIONS in list order as chip code CHIP does on a frame that is not being written: lines,
// rectangles and bitmaps first, then covers and pictures one by one.
void osd_ref(RefFrame frame, int chip, const std::vector<RefRegion> &regions);

} // namespace zercam::test::video
