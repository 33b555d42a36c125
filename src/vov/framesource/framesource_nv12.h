// In-place post-processing of an NV12 frame whose chroma plane starts align16(height) x width
// bytes after its luma plane.
#pragma once

#include <cstddef>
#include <cstdint>

namespace vov::fs {

struct Nv12Frame {
	uint8_t *data;
	int width;
	int height;
};

// Bytes the frame spans up to the end of its 16-row aligned chroma plane.
int64_t nv12_span(int width, int height);

// Repeats the last luma and chroma rows into the rows up to the 16-row alignment.
void fill_filler_rows(const Nv12Frame &frame);

// Moves the picture OFFX columns right and OFFY rows down (negative: left and up); what is
// uncovered becomes black. Offsets beyond the frame blank it; chroma moves by whole U/V pairs and
// whole chroma rows.
void move_frame(const Nv12Frame &frame, int offx, int offy);

} // namespace vov::fs
