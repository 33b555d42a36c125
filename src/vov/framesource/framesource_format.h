// The record a channel sends to its capture driver, built from the channel's attributes.
#pragma once

#include "src/vov/framesource/framesource.h"

namespace vov::fs {

inline constexpr int32_t kPixFmtRaw = 34;

// Builds (and for a physical channel negotiates) CHANNEL's format: fmt, frame_size, and for a
// physical RAW channel the driver's width and height in attr. 0, or -1 with the failure logged.
int do_reset_channel_attr(FrameSourceChn &channel);

} // namespace vov::fs
