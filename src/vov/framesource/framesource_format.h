// The record a channel sends to its capture driver, built from the channel's attributes.
#pragma once

#include "src/vov/framesource/framesource.h"

namespace vov::fs {

inline constexpr int32_t kPixFmtRaw = 34;
// The two formats of four bytes per pixel that only extension channels make.
inline constexpr int32_t kPixFmtRgba = 15;
inline constexpr int32_t kPixFmtHsv = 35;

// W x H x the numerator / denominator of the pixel-format table for codes 1..29, else 0.
int64_t table_frame_size(int32_t code, int64_t width, int64_t height);

// Builds (and for a physical channel negotiates) CHANNEL's format: fmt, frame_size, and for a
// physical RAW channel the driver's width and height in attr. 0, or -1 with the failure logged.
int do_reset_channel_attr(FrameSourceChn &channel);

} // namespace vov::fs
