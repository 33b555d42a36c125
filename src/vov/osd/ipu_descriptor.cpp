// The layer descriptor words the unit's driver expects, and what a layer's pixels occupy.
#include <cstdio>

#include "src/vov/osd/ipu.h"
#include "vov_system_util.h"

namespace vov::osd {

namespace {

using namespace plat::video;

// Bit 0 enables the layer, bit 2 turns on alpha scaling, and the alpha itself sits in bits 3..10.
constexpr uint32_t kDescriptorEnable = 1;
constexpr uint32_t kDescriptorGlobalAlpha = 4;
constexpr uint32_t kDescriptorCover = 0x2000000 | 0x800000;
constexpr uint32_t kParamNoGlobalAlpha = 0x100;

// Chips 3..20 scale a layer's pixels by its alpha unless the caller said not to.
uint32_t global_alpha_bit(uint32_t param)
{
	int chip = get_cpu_id();
	return chip >= 3 && chip <= 20 && !(param & kParamNoGlobalAlpha) ? kDescriptorGlobalAlpha
	                                                                 : 0;
}

// Frame formats for which the unit wants bit 25 on RGB layers and not bit 24 on YUV ones.
bool in_frame_set(uint32_t frame_format)
{
	switch (frame_format) {
	case 16:
	case 17:
	case 18:
	case 19:
	case 20:
	case 21:
	case 24:
	case 25:
	case 36:
	case 0x47700001:
	case 0x47700002:
		return true;
	default:
		return false;
	}
}

} // namespace

// An alpha of 0x80 lands as 0x400, so the word is 0x2800401, or 0x2800405 on chips 3..20 unless
// bit 8 of PARAM is set.
int ipu_set_cover_para(uint32_t *out, uint32_t param)
{
	*out = kDescriptorCover | kDescriptorEnable | (param & 0xff) << 3 | global_alpha_bit(param);
	return 0;
}

// Returns -1 for an unsupported format and then leaves OUT untouched.
int _ipu_set_osdx_para(uint32_t *out, uint32_t format, uint32_t param, uint32_t frame_format)
{
	uint32_t format_bits;
	switch (format) {
	case kIpuFmtAbgr:
		format_bits = 0x14000;
		break;
	case kIpuFmtRgba:
	case 2:
		format_bits = 0x20000;
		break;
	case kIpuFmtBgra:
	case 511:
		format_bits = 0x34000;
		break;
	case kIpuFmtRgb555:
		format_bits = 0x22000;
		break;
	case kIpuFmtArgb:
		// Zero is this format's real code, not a missing one.
		format_bits = 0;
		break;
	case kIpuFmtBgr555:
		format_bits = 0x36000;
		break;
	case kIpuFmtNv12:
		format_bits = 0x34000 | 0x1000;
		break;
	case kIpuFmtNv21:
		format_bits = 0x34000 | 0x1800;
		break;
	default:
		std::puts("ipu: err osd fmt not support ");
		return -1;
	}
	// With RGBA, alpha 255, frame format 25 and a chip outside 3..20, this gives 0x207f9, and bit
	// 25 below makes it 0x20207f9.
	uint32_t word =
	        kDescriptorEnable | global_alpha_bit(param) | (param & 0xff) << 3 | format_bits;
	bool yuv = format == kIpuFmtNv12 || format == kIpuFmtNv21;
	// The two tests exclude each other, so a word carries bit 24 or bit 25 or neither.
	if (yuv && !in_frame_set(frame_format))
		word |= 1u << 24;
	if (!yuv && in_frame_set(frame_format))
		word |= 1u << 25;
	*out = word;
	return 0;
}

// Compares the data pointer, not the pixels. Position is left out, so plan_staging stages a
// picture shown at two places once.
int ipu_layer_same(const IpuOsdLayer *a, const IpuOsdLayer *b)
{
	return a->format == b->format && a->width == b->width && a->height == b->height &&
	       a->data == b->data;
}

// Widened before multiplying, since the product may exceed 32 bits. For 100x50 the result is 7500
// bytes in NV12, 10000 in a 555 format and 20000 otherwise.
uint64_t ipu_layer_bytes(uint32_t format, uint32_t width, uint32_t height)
{
	uint64_t pixels = uint64_t(width) * height;
	switch (format) {
	case kIpuFmtNv12:
		return pixels * 3 / 2;
	case kIpuFmtRgb555:
	case kIpuFmtBgr555:
		return pixels * 2;
	default:
		return pixels * 4;
	}
}

} // namespace vov::osd
