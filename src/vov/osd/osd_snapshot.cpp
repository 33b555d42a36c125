/*
 * Appends a region's picture to a debug file, but only after the handle's own probe reports that
 * file present, and ignores a failed write.
 */
#include "src/vov/osd/osd_snapshot.h"

#include <array>
#include <cstdio>
#include <span>

#include "platform/debug_file.h"
#include "src/vov/core/dsys/debug_file_probe.h"
#include "src/vov/osd/osd_context.h"
#include "src/vov/osd/osd_region_pixels.h"

namespace vov::osd {

namespace {

DebugFileProbe &snapshot_probe(int handle)
{
	// Static, so what a probe learned lasts from one frame to the next. HANDLE is used unchecked
	// as the index and must lie in 0..kOsdRegions - 1.
	static DebugFileProbe probes[kOsdRegions];
	return probes[handle];
}

} // namespace

void osd_snapshot_picture(int handle, const OSDRgnAttr &attr)
{
	char path[48];
	std::snprintf(path, sizeof path, "/tmp/mountdir/osdsnap%d.pic", handle);
	if (!snapshot_probe(handle).present(path))
		return;
	const uint64_t size = osd_picture_bytes(attr);
	const auto *pixels = reinterpret_cast<const uint8_t *>(attr.data);
	if (!pixels)
		return;
	// A failed snapshot never stops the drawing.
	const std::array<std::span<const uint8_t>, 1> picture{std::span(pixels, size_t(size))};
	plat::append_debug_file(path, picture, size);
}

void osd_snapshot_look_again(int handle)
{
	snapshot_probe(handle).forget();
}

} // namespace vov::osd
