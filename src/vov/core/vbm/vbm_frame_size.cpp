#include "src/vov/core/vbm/vbm_frame_size.h"

#include <linux/videodev2.h>

namespace vov {

namespace {

int64_t align16(int64_t value)
{
	return (value + 15) / 16 * 16;
}

// VOV pixel-format codes of four bytes per pixel.
constexpr int32_t kVovRgba = 15;
constexpr int32_t kVovCode35 = 35;

} // namespace

int64_t vbm_frame_bytes(int32_t pixfmt, int64_t width, int64_t height)
{
	// A side above 16 bits is no picture: refused before it makes a product no record holds.
	if (width < 0 || height < 0 || width > kMaxFrameSide || height > kMaxFrameSide)
		return -1;
	switch (static_cast<uint32_t>(pixfmt)) {
	case V4L2_PIX_FMT_NV12:
	case V4L2_PIX_FMT_YUV420:
		return align16(width) * align16(height) * 3 / 2;
	case V4L2_PIX_FMT_SBGGR12:
	case V4L2_PIX_FMT_SGBRG12:
	case V4L2_PIX_FMT_SGRBG12:
	case V4L2_PIX_FMT_SRGGB12:
	case V4L2_PIX_FMT_RGB565:
	case V4L2_PIX_FMT_YUYV:
	case V4L2_PIX_FMT_UYVY:
		return width * height * 2;
	case V4L2_PIX_FMT_BGR24:
		return width * height * 3;
	case V4L2_PIX_FMT_BGR32:
		return width * height * 4;
	case kVovRgba:
	case kVovCode35:
		return width * 4 * align16(height);
	default:
		return -1;
	}
}

} // namespace vov
