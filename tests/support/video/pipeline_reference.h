// The steps between a capture picture and what an encoder channel is handed, written from their
// rules: the frame source's filler rows and the channel's scaling. Frames are NV12 with rows of
// the picture's width and the chroma plane after the height rounded up to 16 rows.
#pragma once

#include <cstdint>
#include <vector>

namespace zercam::test::video {

// Repeats the last luma and chroma rows of a WIDTH x HEIGHT picture into the rows below it, up to
// the 16-row alignment.
void filler_ref(std::vector<uint8_t> &frame, int width, int height);

// FRAME (SRC_W x SRC_H, both planes) brought to DST_W x DST_H by the pixel-centre entry (VECTOR)
// or the plain one.
std::vector<uint8_t> scale_ref(const std::vector<uint8_t> &frame, int src_w, int src_h, int dst_w,
                               int dst_h, bool vector);

} // namespace zercam::test::video
