// What every drawing step needs of a frame: its planes, the rows its producer has written, and
// which rows of a region one pass draws.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "vov_vbm.h"

namespace vov::osd {

struct OsdCanvas {
	int64_t width;
	int64_t height;
	int64_t stride;
	uint8_t *luma;
	uint8_t *chroma;
};
// The planes of FRAME; inline, as every drawing step of every region starts here.
inline OsdCanvas osd_canvas(const VBMFrame &frame)
{
	const int64_t w = std::max<int64_t>(frame.info.width, 0);
	const int64_t h = std::max<int64_t>(frame.info.height, 0);
	const int64_t stride = (w + 15) & ~int64_t{15};
	const int64_t aligned = (h + 15) & ~int64_t{15};
	auto *luma = static_cast<uint8_t *>(frame.info.virAddr);
	return {w, h, stride, luma, luma + stride * aligned};
}

inline int64_t osd_clamp(int64_t v, int64_t lo, int64_t hi)
{
	return v < lo ? lo : v > hi ? hi : v;
}

// Float to integer towards zero, saturating; NaN gives 0.
inline int32_t osd_trunc32(float v)
{
	if (std::isnan(v))
		return 0;
	if (v >= 2147483648.0f)
		return INT32_MAX;
	if (v <= -2147483648.0f)
		return INT32_MIN;
	return static_cast<int32_t>(v);
}

// The packed AYUV word of a 0xAARRGGBB colour: BT.601's integer coefficients without the luma
// offset.
uint32_t osd_ayuv(uint32_t colour);

// The last row the producer has written, read anew at each call.
int64_t osd_written_line(const VBMFrame &frame);

// Rows FIRST..LAST inclusive; empty when FIRST > LAST.
struct OsdRows {
	int64_t first;
	int64_t last;
	bool empty() const { return first > last; }
};

// Pass 0 of a frame still being written records into *LAST the last written row that ends a pair
// of rows, before anything decides on it.
void osd_record_line(const VBMFrame &frame, int pass, int32_t *last);

// The rows of TOP..BOTTOM that PASS draws: all of them for a complete frame; in pass 0 those down
// to the recorded line LAST, the producer writing the rest over; in pass 1 those below it. Pass 1
// first waits, sleeping US_PER_ROW per missing row, until BOTTOM is written (none: 0).
OsdRows osd_pass_rows(const VBMFrame &frame, int pass, int64_t top, int64_t bottom, int32_t last,
                      int us_per_row);

// Waits until ROW is written, the frame leaves mode 1 or two frame periods have passed; then the
// frame counts as complete.
void osd_wait_row(const VBMFrame &frame, int64_t row, int us_per_row);

} // namespace vov::osd
