// Copies of a frame's picture without the rows that only pad its planes to 16-row alignment.
#pragma once

#include <cstdint>

#include "vov_vbm.h"

namespace vov::fs {

// The frame is NV12 or NV21 (FourCC).
bool is_nv12(const FrameInfo &info);

// Packs the luma and chroma of NV12 frame INFO (w x h and w x h / 2 bytes) into DST; at most
// CAPACITY bytes are written and nothing beyond the frame's size is read. The bytes written.
int64_t pack_nv12(const FrameInfo &info, uint8_t *dst, int64_t capacity);

// The user queue's copy of INFO's picture by its pixel format: NV12 and NV21 packed, code 35's
// three planes packed, code 15 whole, any other format its size bytes; bounded as pack_nv12. The
// bytes written.
int64_t pack_for_queue(const FrameInfo &info, uint8_t *dst, int64_t capacity);

} // namespace vov::fs
