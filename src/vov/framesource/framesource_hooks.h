// What the rest of the video pipeline calls in the frame source: the sensor rate reported by the
// ISP control, the countdown it arms after a flip or mode change, and the NV12 to YUYV conversion.
#pragma once

#include <cstdint>

int framesource_set_fps(uint32_t num, uint32_t den);
int framesource_arm_fps_countdown();
// -1 for a null buffer or a negative size.
int nv12_to_yuyv422(const uint8_t *src, uint8_t *dst, int width, int rows);
// The debug command's ISP snapshot request: channel CHN (0..2) appends its next COUNT NV12
// frames to "/tmp/ispsnap-<CHN>.nv12" (a COUNT below 1 withdraws the request); -1 for other
// channels.
int framesource_request_isp_snap(int chn, int32_t count);
