// The SD card: whether it is mounted, and its size.
#include "qv_device.h"

#include <sys/stat.h>
#include <sys/vfs.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include "platform/fixed_path.h"

namespace qv {

namespace {

constexpr const char *kMountPoint = "/tmp/mnt/sdcard";
constexpr const char *kMountPointParent = "/tmp/mnt/sdcard/..";
constexpr const char *kMountTable = "/proc/mounts";
constexpr unsigned kBytesToMiB = 20;

// Bytes of BLOCKS blocks of BLOCK_SIZE in MiB, in 64 bits, kept to 32 as the caller takes it.
uint32_t mebibytes(uint64_t blocks, uint64_t block_size)
{
	return static_cast<uint32_t>((blocks * block_size) >> kBytesToMiB);
}

// A line of the mount table names the card when its mount-point field is the card's: a text
// search would also count "/tmp/mnt/sdcard2", or a card path in the device field.
bool names_the_card(const std::string &line)
{
	std::istringstream fields(line);
	std::string device, mount_point;
	return fields >> device >> mount_point && mount_point == kMountPoint;
}

// Without a card the mount point is a plain directory on the host's file system, whose figures
// are not the card's: only a file system mounted there (on a device other than its parent's)
// counts.
bool card_mounted_at(const plat::FixedPath &mount_point)
{
	const plat::FixedPath parent(kMountPointParent);
	struct stat point, above;
	return stat(mount_point.c_str(), &point) == 0 && stat(parent.c_str(), &above) == 0 &&
	       point.st_dev != above.st_dev;
}

} // namespace

} // namespace qv

using namespace qv;

extern "C" {

int Qv_SdCardIsMounted(void)
{
	std::ifstream mounts(plat::FixedPath(kMountTable).c_str());
	if (!mounts) {
		std::printf("open %s error", kMountTable);
		return -1;
	}
	for (std::string line; std::getline(mounts, line);)
		if (names_the_card(line))
			return 1;
	return 0;
}

int Qv_SdCardGetSize(uint32_t *total, uint32_t *free)
{
	const plat::FixedPath mount_point(kMountPoint);
	struct statfs card;
	if (!total || !free || !card_mounted_at(mount_point) ||
	    statfs(mount_point.c_str(), &card) != 0) {
		std::puts("error, statfs failed !");
		return -1;
	}
	*total = mebibytes(card.f_blocks, static_cast<uint64_t>(card.f_bsize));
	*free = mebibytes(card.f_bfree, static_cast<uint64_t>(card.f_bsize));
	return 0;
}

} // extern "C"
