// The pixel data a region owns: how many bytes its type and corners need on this chip, the
// buffers that hold them, and how a caller's pixels go in.
#pragma once

#include <cstdint>

#include "vov_osd.h"

namespace vov::osd {

// Buffers are addressed with int sizes on the camera; a region that would need more is refused
// as an allocation that failed.
inline constexpr uint64_t kOsdMaxBytes = 0x7fffffff;

inline bool osd_owns_pixels(uint32_t type)
{
	return type == OSD_RGN_BITMAP || type == OSD_RGN_PIC || type == OSD_RGN_PIC_RMEM;
}

inline bool osd_is_picture(uint32_t type)
{
	return type == OSD_RGN_PIC || type == OSD_RGN_PIC_RMEM;
}

// How the chip stores pictures: as 4-byte BGRA (chips 0..2), in the caller's own format (3..20),
// or not at all (any other code).
enum class OsdChipClass { Bgra, Native, Other };
OsdChipClass osd_chip_class();

// Bytes per pixel of a picture in FORMAT on this chip.
uint32_t osd_picture_bpp(uint32_t format);
// One byte per pixel of the rectangle; above kOsdMaxBytes when too large.
uint64_t osd_bitmap_bytes(const OSDRgnAttr &attr);
uint64_t osd_picture_bytes(const OSDRgnAttr &attr);
// The bytes a region of ATTR's type owns (0 for types without pixels).
uint64_t osd_region_bytes(const OSDRgnAttr &attr);

// Zeroed heap memory; null when SIZE is too large or memory is short.
void *osd_heap_alloc(uint64_t size);
// BUFFER (or null) resized to SIZE; null, with BUFFER untouched, on failure.
void *osd_heap_resize(void *buffer, uint64_t size);
void osd_heap_free(void *buffer);

// Copies a caller's picture SRC into BUFFER of SIZE bytes as the chip stores it: 1555 pixels
// widened and BGRA copied on chips 0..2, every format copied on chips 3..20, nothing elsewhere.
void osd_copy_picture(void *buffer, const void *src, uint64_t size, uint32_t format);

} // namespace vov::osd
