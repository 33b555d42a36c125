#include "src/vov/osd/osd_snapshot.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <string>

#include "platform/fixed_path.h"
#include "src/vov/core/dsys/debug_file_probe.h"
#include "src/vov/osd/osd_context.h"
#include "src/vov/osd/osd_region_pixels.h"

namespace vov::osd {

namespace {

DebugFileProbe &snapshot_probe(int handle)
{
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
	std::string host = plat::fixed_path(path);
	struct stat st;
	if (stat(host.c_str(), &st) != 0)
		return;
	const uint64_t size = osd_picture_bytes(attr);
	const auto *pixels = reinterpret_cast<const uint8_t *>(attr.data);
	if (!pixels || uint64_t(st.st_size) >= size)
		return;
	int fd = open(host.c_str(), O_RDWR | O_APPEND | O_CLOEXEC);
	if (fd < 0)
		return;
	// A failed snapshot never stops the drawing.
	for (uint64_t done = 0; done < size;) {
		ssize_t n =
		        write(fd, pixels + done, size_t(std::min<uint64_t>(size - done, 1u << 20)));
		if (n <= 0)
			break;
		done += uint64_t(n);
	}
	close(fd);
}

void osd_snapshot_look_again(int handle)
{
	snapshot_probe(handle).forget();
}

} // namespace vov::osd
