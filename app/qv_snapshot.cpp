// The JPEG snapshot: one picture of channel 3 written to a file.
#include "qv_video.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "app/stream_packs.h"
#include "platform/unique_fd.h"
#include "vov_log.h"
#include "vov_sync.h"

namespace qv {

namespace {

constexpr int kJpegChannel = 3;
constexpr int kSnapshotTimeout = 2000;

#define SNAPSHOT_LOG(...)                                                                          \
	vov_log_fun(VOV_LOG_DEBUG, VOV_Log_Get_Option(), VOV_LOG_OUT_LOGGER, "Qv_JpgSnapShotTake", \
	            "libqv", __LINE__, "Qv_JpgSnapShotTake", __VA_ARGS__)

// The file the picture goes to. It is opened before the service is asked, so that a path that
// cannot be written fails before any request, but emptied only when the picture's first bytes are
// in hand: a snapshot without a picture leaves an existing file as it was and removes one it
// made.
class SnapshotTarget {
public:
	explicit SnapshotTarget(const char *path) : path_(path)
	{
		fd_.reset(open(path, O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666));
		created_ = fd_.valid();
		if (!created_ && errno == EEXIST)
			fd_.reset(open(path, O_RDWR | O_CLOEXEC));
	}

	~SnapshotTarget()
	{
		if (created_ && !kept_)
			unlink(path_);
	}

	SnapshotTarget(const SnapshotTarget &) = delete;
	SnapshotTarget &operator=(const SnapshotTarget &) = delete;

	bool valid() const { return fd_.valid(); }

	// Writes all of DATA, the first piece of the picture in place of what the file held: a
	// write that fails, or takes nothing, fails the picture.
	bool write_all(const unsigned char *data, size_t length)
	{
		if (!emptied_ && !(emptied_ = empty()))
			return false;
		while (length > 0) {
			const ssize_t written = write(fd_.get(), data, length);
			if (written < 0 && errno == EINTR)
				continue;
			if (written <= 0)
				return false;
			data += written;
			length -= static_cast<size_t>(written);
		}
		return true;
	}

	void keep() { kept_ = true; }

private:
	// Drops what the file held before the picture; devices ("/dev/full") have nothing to drop.
	bool empty()
	{
		struct stat file;
		if (fstat(fd_.get(), &file) != 0)
			return false;
		return !S_ISREG(file.st_mode) || ftruncate(fd_.get(), 0) == 0;
	}

	const char *path_;
	plat::UniqueFd fd_;
	bool created_ = false;
	bool kept_ = false;
	bool emptied_ = false;
};

// Fetches one picture and writes it; false when it could not be fetched, held no bytes or was not
// written whole.
bool take_picture(SnapshotTarget &target)
{
	std::printf("%s() Ready to get jpeg.\n", "Qv_JpgSnapShotTake");
	SyncEncStream stream{};
	// A refused fetch holds nothing: the fetcher gave back what it refused.
	if (VOV_Sync_Client_Proc(kJpegChannel, VOV_SYNC_MSG_ENC_GETSTREAM, &stream, sizeof stream,
	                         kSnapshotTimeout) != 0)
		return false;
	SNAPSHOT_LOG("%s() line %d.\n", "Qv_JpgSnapShotTake", __LINE__);
	const auto write_piece = [&target](unsigned char *data, int32_t length) {
		return target.write_all(data, static_cast<size_t>(length));
	};
	const bool written = walk_stream_packs(stream, write_piece) == PackWalk::handed;
	VOV_Sync_Client_Proc(kJpegChannel, VOV_SYNC_MSG_ENC_RELEASESTREAM, &stream, sizeof stream,
	                     kSnapshotTimeout);
	SNAPSHOT_LOG("%s() line %d.\n", "Qv_JpgSnapShotTake", __LINE__);
	return written;
}

} // namespace

} // namespace qv

using namespace qv;

extern "C" int Qv_JpgSnapShotTake(const char *path)
{
	if (!path)
		return -1;
	SnapshotTarget file(path);
	if (!file.valid()) {
		std::printf("open %s failed:%s\n", path, std::strerror(errno));
		return -1;
	}
	if (VOV_Sync_Client_ChannelCreate(kJpegChannel, kJpegChannel, nullptr, nullptr) != 0) {
		std::printf("VOV_Sync_Client_ChannelCreate(%d) failed\n", kJpegChannel);
		return -1;
	}
	std::puts("Create JpegStream success");
	if (VOV_Sync_Client_Proc(kJpegChannel, VOV_SYNC_MSG_ENC_STARTSTREAM, nullptr, 0,
	                         kSnapshotTimeout) != 0) {
		std::printf("%s(%d):VOV_SYNC_MSG_ENC_STARTSTREAM failed\n", __func__, __LINE__);
		VOV_Sync_Client_ChannelDestroy(kJpegChannel);
		return -1;
	}
	const int result = take_picture(file) ? 0 : -1;
	if (VOV_Sync_Client_Proc(kJpegChannel, VOV_SYNC_MSG_ENC_STOPSTREAM, nullptr, 0,
	                         kSnapshotTimeout) != 0) {
		std::printf("%s(%d):VOV_SYNC_MSG_ENC_STOPSTREAM failed\n", __func__, __LINE__);
		VOV_Sync_Client_ChannelDestroy(kJpegChannel);
		return -1;
	}
	VOV_Sync_Client_ChannelDestroy(kJpegChannel);
	std::puts("Destroy JpegStream success");
	if (result == 0)
		file.keep();
	return result;
}
