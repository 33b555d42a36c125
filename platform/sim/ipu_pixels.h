// What the simulated image-processing unit makes of pixels: the layer formats it reads, the blend
// of a layer over an NV12 frame and the conversions of an NV12 frame. These rules are the
// simulator's own definitions; the device and a test's reference renderer both call them.
#pragma once

#include <cstdint>
#include <optional>
#include <span>

namespace plat::sim::ipu {

struct Yuva {
	uint8_t y, u, v, a;
};

// Bits 11..17 of a picture layer's descriptor word that its format must carry; none for a format
// the unit cannot read.
std::optional<uint32_t> format_bits(uint32_t format);
inline constexpr uint32_t kFormatBitsMask = 0x3f800;
inline constexpr uint32_t kDescriptorCover = 0x800000;
inline constexpr uint32_t kDescriptorGlobalAlpha = 4;

// Bytes of a WIDTH x HEIGHT picture of FORMAT (NV12 and NV21: 1.5 per pixel), in 64 bits.
uint64_t picture_bytes(uint32_t format, uint32_t width, uint32_t height);
// Whether every pixel of a WIDTH x HEIGHT picture of FORMAT has its chroma pair inside
// picture_bytes: NV12 and NV21 share one pair among 2 x 2 pixels, so an odd side would put the last
// pairs past the plane. The unit refuses such a picture.
bool whole_chroma_pairs(uint32_t format, uint32_t width, uint32_t height);

// The colour of RGB without the luma offset: Y 0..219.
Yuva rgb_to_yuv(int r, int g, int b, int a);
// Pixel (X, Y) of a WIDTH x HEIGHT picture of FORMAT.
Yuva picture_pixel(uint32_t format, std::span<const uint8_t> picture, uint32_t width,
                   uint32_t height, uint32_t x, uint32_t y);
uint8_t blend(uint8_t layer, uint8_t frame, uint32_t alpha);

// A layer of a composition with its place already clipped to the frame.
struct Placement {
	uint32_t x, y, width, height;
};

// Blends PIXEL(col, row) (layer coordinates) over the NV12 frame (stride FRAME_WIDTH, FRAME_HEIGHT
// rows, chroma after them) at PLACE; chroma pairs take the layer pixel at their even position.
template <class Pixel>
void compose(std::span<uint8_t> frame, uint32_t frame_width, uint32_t frame_height,
             const Placement &place, uint32_t layer_x, uint32_t layer_y, Pixel pixel)
{
	uint8_t *luma = frame.data();
	uint8_t *chroma = luma + uint64_t(frame_width) * frame_height;
	for (uint32_t y = place.y; y < place.y + place.height; y++) {
		for (uint32_t x = place.x; x < place.x + place.width; x++) {
			Yuva p = pixel(x - layer_x, y - layer_y);
			uint8_t &l = luma[uint64_t(y) * frame_width + x];
			l = blend(p.y, l, p.a);
			if (x % 2 == 0 && y % 2 == 0) {
				uint8_t *uv = chroma + uint64_t(y / 2) * frame_width + x;
				uv[0] = blend(p.u, uv[0], p.a);
				uv[1] = blend(p.v, uv[1], p.a);
			}
		}
	}
}

// Studio-range inverse BT.601 of one NV12 sample: R, G, B.
void yuv_to_rgb(int y, int u, int v, uint8_t rgb[3]);
// Hue 0..65535 for 0..360 degrees, saturation 255 (max - min) / max, value max.
void rgb_to_hsv(const uint8_t rgb[3], uint16_t &hue, uint8_t &saturation, uint8_t &value);

// NV12 (WIDTH x HEIGHT, chroma after WIDTH x HEIGHT bytes) to FORMAT 1, 25 or 27 in DST, which
// holds picture_bytes or for 27 four bytes per pixel; false for another format or odd sides.
bool convert(uint32_t format, std::span<const uint8_t> nv12, uint32_t width, uint32_t height,
             std::span<uint8_t> dst);
// Bytes a conversion to FORMAT writes; 0 for a format the unit cannot write or odd sides.
uint64_t converted_bytes(uint32_t format, uint32_t width, uint32_t height);

} // namespace plat::sim::ipu
