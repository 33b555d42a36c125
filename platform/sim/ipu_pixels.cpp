/*
 * Does the pixel arithmetic of the image-processing unit in integers. Layer pixels of each format
 * become YUV with alpha for drawing, and NV12 frames become RGBA, HSV or NV21. The functions work
 * on the caller's buffers and share no state. Pixel access is not bounds-checked, so the format,
 * size and parity helpers have to be consulted before a buffer is read or filled.
 */
#include "platform/sim/ipu_pixels.h"

#include <algorithm>
#include <cstring>

#include "platform/video_requests.h"

namespace plat::sim::ipu {

using namespace plat::video;

// ARGB's bits are a real 0, so callers have to tell it from the empty result that marks an unknown
// format.
std::optional<uint32_t> format_bits(uint32_t format)
{
	switch (format) {
	case kIpuFmtAbgr:
		return 0x14000;
	case kIpuFmtRgba:
		return 0x20000;
	case kIpuFmtBgra:
		return 0x34000;
	case kIpuFmtRgb555:
		return 0x22000;
	case kIpuFmtArgb:
		return 0;
	case kIpuFmtBgr555:
		return 0x36000;
	case kIpuFmtNv12:
		return 0x35000;
	case kIpuFmtNv21:
		return 0x35800;
	default:
		return std::nullopt;
	}
}

// Any format not named here counts as four bytes a pixel, so an unknown one has to be refused
// beforehand. A 1920x1080 NV12 picture takes 2073600 * 3 / 2 = 3110400 bytes.
uint64_t picture_bytes(uint32_t format, uint32_t width, uint32_t height)
{
	uint64_t pixels = uint64_t(width) * height;
	switch (format) {
	case kIpuFmtNv12:
	case kIpuFmtNv21:
		return pixels * 3 / 2;
	case kIpuFmtRgb555:
	case kIpuFmtBgr555:
		return pixels * 2;
	default:
		return pixels * 4;
	}
}

// One chroma pair serves a block of 2x2 pixels, so an odd side would leave a block incomplete.
bool whole_chroma_pairs(uint32_t format, uint32_t width, uint32_t height)
{
	bool subsampled = format == kIpuFmtNv12 || format == kIpuFmtNv21;
	return !subsampled || (width % 2 == 0 && height % 2 == 0);
}

Yuva rgb_to_yuv(int r, int g, int b, int a)
{
	return {static_cast<uint8_t>((66 * r + 129 * g + 25 * b + 128) >> 8),
	        static_cast<uint8_t>(((-38 * r - 74 * g + 112 * b + 128) >> 8) + 128),
	        static_cast<uint8_t>(((112 * r - 94 * g - 18 * b + 128) >> 8) + 128),
	        static_cast<uint8_t>(a)};
}

namespace {

// A 5-bit channel widened to 8 bits by repeating its high bits.
int widen5(uint32_t c)
{
	// Full scale stays full scale: 31 becomes 248 | 7 = 255, and 16 becomes 128 | 4 = 132.
	return static_cast<int>((c << 3) | (c >> 2));
}

} // namespace

Yuva picture_pixel(uint32_t format, std::span<const uint8_t> picture, uint32_t width,
                   uint32_t height, uint32_t x, uint32_t y)
{
	uint64_t at = uint64_t(y) * width + x;
	const uint8_t *p = picture.data();
	switch (format) {
	case kIpuFmtNv12:
	case kIpuFmtNv21: {
		// Clearing the low bit of X finds the start of the pair. Pixel (5, 3) of an 8x4 picture
		// uses the bytes at 32 + 8 + 4 = 44 and 45.
		const uint8_t *uv =
		        p + uint64_t(width) * height + uint64_t(y / 2) * width + (x & ~1u);
		bool swapped = format == kIpuFmtNv21;
		return {p[at], uv[swapped ? 1 : 0], uv[swapped ? 0 : 1], 255};
	}
	case kIpuFmtRgb555:
	case kIpuFmtBgr555: {
		// The word is stored low byte first, and its top bit makes the pixel fully opaque or fully
		// transparent. 0xfc00 is opaque red in RGB555 and opaque blue in BGR555.
		uint32_t word = p[2 * at] | uint32_t(p[2 * at + 1]) << 8;
		int high = widen5((word >> 10) & 31), green = widen5((word >> 5) & 31),
		    low = widen5(word & 31);
		int alpha = word & 0x8000 ? 255 : 0;
		return format == kIpuFmtRgb555 ? rgb_to_yuv(high, green, low, alpha)
		                               : rgb_to_yuv(low, green, high, alpha);
	}
	default: {
		const uint8_t *q = p + 4 * at;
		switch (format) {
		case kIpuFmtRgba:
			return rgb_to_yuv(q[0], q[1], q[2], q[3]);
		case kIpuFmtAbgr:
			return rgb_to_yuv(q[3], q[2], q[1], q[0]);
		case kIpuFmtArgb:
			return rgb_to_yuv(q[1], q[2], q[3], q[0]);
		// BGRA, and any format without a case of its own.
		default:
			return rgb_to_yuv(q[2], q[1], q[0], q[3]);
		}
	}
	}
}

// Adding 127 rounds to nearest, and the ends are exact: alpha 0 returns the frame and 255 the
// layer. Layer 200 over frame 100 at alpha 128 gives 150.
uint8_t blend(uint8_t layer, uint8_t frame, uint32_t alpha)
{
	return static_cast<uint8_t>((alpha * layer + (255 - alpha) * frame + 127) / 255);
}

void yuv_to_rgb(int y, int u, int v, uint8_t rgb[3])
{
	// With neutral chroma, luma 16 gives black and 235 gives 255; values beyond that range are
	// clamped.
	int c = y - 16, d = u - 128, e = v - 128;
	auto clip = [](int value) { return static_cast<uint8_t>(std::clamp(value, 0, 255)); };
	rgb[0] = clip((298 * c + 409 * e + 128) >> 8);
	rgb[1] = clip((298 * c - 100 * d - 208 * e + 128) >> 8);
	rgb[2] = clip((298 * c + 516 * d + 128) >> 8);
}

void rgb_to_hsv(const uint8_t rgb[3], uint16_t &hue, uint8_t &saturation, uint8_t &value)
{
	int r = rgb[0], g = rgb[1], b = rgb[2];
	int max = std::max({r, g, b}), min = std::min({r, g, b}), d = max - min;
	value = static_cast<uint8_t>(max);
	// Black has no saturation, and the test avoids dividing by a maximum of 0.
	saturation = static_cast<uint8_t>(max ? 255 * d / max : 0);
	if (d == 0) {
		hue = 0;
		return;
	}
	// Sixths of a turn times D: red at 0, green at 2 D, blue at 4 D.
	int sixths = max == r   ? (g - b + 6 * d) % (6 * d)
	             : max == g ? 2 * d + b - r
	                        : 4 * d + r - g;
	// A full turn is 65536, and sixths stays below 6 D, so the result fits 16 bits. Pure green has
	// D 255 and sixths 510, which gives 21845, a third of a turn.
	hue = static_cast<uint16_t>(int64_t(sixths) * 65536 / (6 * d));
}

// Returns 0 for what convert would refuse, so a caller can use the size as its test of support.
uint64_t converted_bytes(uint32_t format, uint32_t width, uint32_t height)
{
	if (!whole_chroma_pairs(kIpuFmtNv12, width, height))
		return 0;
	uint64_t pixels = uint64_t(width) * height;
	switch (format) {
	case kIpuFmtRgba:
	case kIpuFmtHsv:
		return pixels * 4;
	case kIpuFmtNv21:
		return pixels * 3 / 2;
	default:
		return 0;
	}
}

// DST must hold converted_bytes and must not overlap the source, which is still being read while
// DST is written.
bool convert(uint32_t format, std::span<const uint8_t> nv12, uint32_t width, uint32_t height,
             std::span<uint8_t> dst)
{
	if (!whole_chroma_pairs(kIpuFmtNv12, width, height))
		return false;
	uint64_t pixels = uint64_t(width) * height;
	const uint8_t *luma = nv12.data();
	const uint8_t *chroma = luma + pixels;
	switch (format) {
	case kIpuFmtNv21:
		std::memcpy(dst.data(), luma, pixels);
		// NV21 differs from NV12 only in the order within each chroma pair.
		for (uint64_t i = 0; i + 2 <= pixels / 2; i += 2) {
			dst[pixels + i] = chroma[i + 1];
			dst[pixels + i + 1] = chroma[i];
		}
		return true;
	case kIpuFmtRgba:
	case kIpuFmtHsv:
		for (uint32_t y = 0; y < height; y++) {
			for (uint32_t x = 0; x < width; x++) {
				uint64_t at = uint64_t(y) * width + x;
				const uint8_t *uv = chroma + uint64_t(y / 2) * width + (x & ~1u);
				uint8_t rgb[3];
				yuv_to_rgb(luma[at], uv[0], uv[1], rgb);
				if (format == kIpuFmtRgba) {
					std::memcpy(&dst[4 * at], rgb, 3);
					dst[4 * at + 3] = 255;
					continue;
				}
				uint16_t hue;
				// HSV is laid out in planes: 16-bit hues with the low byte first, then
				// saturations, then values. In a 4x2 picture, pixel 5 has its hue at bytes 10 and
				// 11, its saturation at 21 and its value at 29.
				rgb_to_hsv(rgb, hue, dst[2 * pixels + at], dst[3 * pixels + at]);
				dst[2 * at] = static_cast<uint8_t>(hue);
				dst[2 * at + 1] = static_cast<uint8_t>(hue >> 8);
			}
		}
		return true;
	default:
		return false;
	}
}

} // namespace plat::sim::ipu
