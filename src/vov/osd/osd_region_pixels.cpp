/*
 * Works out how many bytes a region's pixels take, and allocates and fills the heap buffers for
 * them. A size starts as the pixel count of the rectangle and, for pictures, is multiplied by the
 * chip's bytes per pixel. It saturates rather than wraps, so the limit check in the allocation
 * functions refuses an oversized rectangle.
 */
#include "src/vov/osd/osd_region_pixels.h"

#include <cstdlib>
#include <cstring>

#include "vov_system_util.h"

namespace vov::osd {

namespace {

constexpr uint32_t kFormatBgra = 17;
constexpr uint32_t kFormatRgb555 = 21;
constexpr uint32_t kFormatBgr555 = 25;

// |b - a| + 1 without overflow: at most 2^32.
uint64_t span(int32_t a, int32_t b)
{
	// Both corners count and may come in either order: 10 and 3 span 8 pixels, equal corners 1.
	int64_t d = int64_t(b) - int64_t(a);
	return uint64_t(d < 0 ? -d : d) + 1;
}

uint64_t product(uint64_t a, uint64_t b)
{
	uint64_t p;
	// Two spans of 2^32 would wrap to 0 and pass as a tiny size; UINT64_MAX stays above
	// kOsdMaxBytes.
	return __builtin_mul_overflow(a, b, &p) ? UINT64_MAX : p;
}

} // namespace

OsdChipClass osd_chip_class()
{
	int chip = get_cpu_id();
	if (chip >= 0 && chip <= 2)
		return OsdChipClass::Bgra;
	if (chip >= 3 && chip <= 20)
		return OsdChipClass::Native;
	return OsdChipClass::Other;
}

uint32_t osd_picture_bpp(uint32_t format)
{
	switch (osd_chip_class()) {
	case OsdChipClass::Bgra:
		return 4;
	case OsdChipClass::Native:
		// A 100x50 picture needs 10000 bytes in either 555 format, 20000 in others.
		return format == kFormatRgb555 || format == kFormatBgr555 ? 2 : 4;
	case OsdChipClass::Other:
		break;
	}
	return 1;
}

uint64_t osd_bitmap_bytes(const OSDRgnAttr &attr)
{
	return product(span(attr.x0, attr.x1), span(attr.y0, attr.y1));
}

uint64_t osd_picture_bytes(const OSDRgnAttr &attr)
{
	return product(osd_bitmap_bytes(attr), osd_picture_bpp(attr.pixel_format));
}

uint64_t osd_region_bytes(const OSDRgnAttr &attr)
{
	if (attr.type == OSD_RGN_BITMAP)
		return osd_bitmap_bytes(attr);
	return osd_is_picture(attr.type) ? osd_picture_bytes(attr) : 0;
}

void *osd_heap_alloc(uint64_t size)
{
	return size <= kOsdMaxBytes ? std::calloc(1, static_cast<size_t>(size)) : nullptr;
}

void *osd_heap_resize(void *buffer, uint64_t size)
{
	// Bytes gained by growing are not zeroed, so the caller must overwrite or clear them.
	return size <= kOsdMaxBytes ? std::realloc(buffer, static_cast<size_t>(size)) : nullptr;
}

void osd_heap_free(void *buffer)
{
	std::free(buffer);
}

void osd_copy_picture(void *buffer, const void *src, uint64_t size, uint32_t format)
{
	switch (osd_chip_class()) {
	case OsdChipClass::Bgra:
		// Any other format leaves the buffer as it was.
		if (format == kFormatRgb555)
			Convert1555To8888(static_cast<uint32_t *>(buffer),
			                  static_cast<const uint16_t *>(src),
			                  static_cast<int>(size));
		else if (format == kFormatBgra)
			std::memcpy(buffer, src, static_cast<size_t>(size));
		break;
	case OsdChipClass::Native:
		std::memcpy(buffer, src, static_cast<size_t>(size));
		break;
	case OsdChipClass::Other:
		break;
	}
}

} // namespace vov::osd
