// What the rest of the video pipeline calls in the frame source: the sensor rate reported by the
// ISP control, the countdown it arms after a flip or mode change, and the NV12 to YUYV conversion.
#pragma once

#include <cstdint>

int framesource_set_fps(uint32_t num, uint32_t den);
int framesource_arm_fps_countdown();
// -1 for a null buffer or a negative size.
int nv12_to_yuyv422(const uint8_t *src, uint8_t *dst, int width, int rows);
// The most frames one ISP snapshot request appends: a second of a 30 fps sensor. Each is a whole
// NV12 frame (3 MB at 1080p) in /tmp, which a count without bound fills.
inline constexpr int32_t kIspSnapMaxFrames = 30;
// The debug command's ISP snapshot request: channel CHN (0..2) appends its next COUNT NV12
// frames to "/tmp/ispsnap-<CHN>.nv12" (a COUNT below 1 withdraws the request); -1 for other
// channels and for a COUNT above kIspSnapMaxFrames.
int framesource_request_isp_snap(int chn, int32_t count);
