#include "src/vov/osd/osd_layer_words.h"

#include <algorithm>

#include "platform/video_requests.h"
#include "vov_system_util.h"

namespace vov::osd {

namespace {

using namespace plat::video;

constexpr uint32_t kLayerParamNoGlobalAlpha = 0x100;
// Chip codes 0..2 store pictures as BGRA; 3..20 keep the caller's format.
constexpr int kLastBgraChip = 2;
constexpr int kLastNativeChip = 20;
// A pixel format the table does not know.
constexpr uint32_t kIpuFmtUnknown = 19;

bool native_chip(int chip)
{
	return chip > kLastBgraChip && chip <= kLastNativeChip;
}

uint32_t native_layer_format(uint32_t pixel_format)
{
	switch (pixel_format) {
	case 0:
		return kIpuFmtUnknown;
	case 10:
		return kIpuFmtNv12;
	case 11:
		return kIpuFmtNv21;
	case 14:
		return kIpuFmtArgb;
	case 15:
		return kIpuFmtRgba;
	case 16:
		return kIpuFmtAbgr;
	case 21:
		return kIpuFmtRgb555;
	case 25:
		return kIpuFmtBgr555;
	default:
		return kIpuFmtBgra;
	}
}

} // namespace

uint32_t osd_layer_format(uint32_t pixel_format)
{
	int chip = get_cpu_id();
	if (chip >= 0 && chip <= kLastBgraChip)
		return kIpuFmtBgra;
	return native_chip(chip) ? native_layer_format(pixel_format) : 0;
}

uint32_t osd_layer_param(const OSDGrpRgnAttr &grp_attr)
{
	int chip = get_cpu_id();
	auto alpha = static_cast<uint32_t>(grp_attr.global_alpha);
	if (chip >= 0 && chip <= kLastBgraChip)
		return alpha;
	if (!native_chip(chip))
		return 0;
	return grp_attr.alpha_enable <= 0 ? alpha | kLayerParamNoGlobalAlpha : alpha;
}

uint32_t osd_cover_colour(uint32_t colour, const OSDGrpRgnAttr &grp_attr)
{
	if (grp_attr.alpha_enable <= 0)
		return colour;
	// In 64 bits and kept within a byte: a global alpha outside 0..255 neither wraps nor
	// reaches the colour bits.
	int64_t alpha = (int64_t{colour >> 24} * (int64_t{grp_attr.global_alpha} + 1)) >> 8;
	alpha = std::clamp<int64_t>(alpha, 0, 255);
	return (colour & 0xffffffu) | uint32_t(alpha) << 24;
}

} // namespace vov::osd
