// The frame channel (index 4) that the QR scan and person detection take frames from, one pass
// at a time: start, fetch, read the luma plane in place, release, stop.
#pragma once

#include <cstdint>

#include "vov_frame_info.h"

namespace qv {

inline constexpr int kFrameChannel = 4;

// Sends CODE with BUF on the frame channel; 0 or -1, as the media-service client answers.
int frame_channel_request(uint32_t code, void *buf, int size);
// Ends a pass; a refused stop is printed in the name of FUNCTION at LINE.
void frame_channel_stop(const char *function, int line);
// True when the frame's first width x height bytes, its luma plane, lie inside the record's own
// size (computed in 64 bits, where the camera's 32 would wrap): only then may they be read.
bool frame_luma_fits(const FrameInfo &frame);

} // namespace qv
