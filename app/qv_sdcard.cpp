// The SD card: whether it is mounted, and its size.
#include "qv_device.h"

#include <sys/vfs.h>

#include <cstdio>
#include <cstring>
#include <memory>

#include "platform/fixed_path.h"

namespace qv {

namespace {

constexpr const char *kMountPoint = "/tmp/mnt/sdcard";
constexpr const char *kMountTable = "/proc/mounts";
// Lines of the mount table are read in pieces of up to this many characters.
constexpr size_t kLineMax = 511;
constexpr unsigned kBytesToMiB = 20;

struct FileCloser {
	void operator()(FILE *file) const { std::fclose(file); }
};

// Bytes of BLOCKS blocks of BLOCK_SIZE in MiB, in 64 bits, kept to 32 as the caller takes it.
uint32_t mebibytes(uint64_t blocks, uint64_t block_size)
{
	return static_cast<uint32_t>((blocks * block_size) >> kBytesToMiB);
}

} // namespace

} // namespace qv

using namespace qv;

extern "C" {

int Qv_SdCardIsMounted(void)
{
	std::unique_ptr<FILE, FileCloser> mounts(
	        std::fopen(plat::fixed_path(kMountTable).c_str(), "r"));
	if (!mounts) {
		std::printf("open %s error", kMountTable);
		return -1;
	}
	char line[kLineMax + 1];
	while (std::fgets(line, sizeof line, mounts.get()))
		if (std::strstr(line, kMountPoint))
			return 1;
	return 0;
}

int Qv_SdCardGetSize(uint32_t *total, uint32_t *free)
{
	struct statfs card;
	if (!total || !free || statfs(plat::fixed_path(kMountPoint).c_str(), &card) != 0) {
		std::puts("error, statfs failed !");
		return -1;
	}
	*total = mebibytes(card.f_blocks, static_cast<uint64_t>(card.f_bsize));
	*free = mebibytes(card.f_bfree, static_cast<uint64_t>(card.f_bsize));
	return 0;
}

} // extern "C"
