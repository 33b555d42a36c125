// The JPEG snapshot: one picture of channel 3 written to a file.
#include "qv_video.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

#include "app/stream_packs.h"
#include "platform/unique_fd.h"
#include "vov_log.h"
#include "vov_sync.h"

namespace qv {

namespace {

constexpr int kJpegChannel = 3;
constexpr int kTimeout = 2000;

#define SNAPSHOT_LOG(...)                                                                          \
	vov_log_fun(VOV_LOG_DEBUG, VOV_Log_Get_Option(), VOV_LOG_OUT_LOGGER, "Qv_JpgSnapShotTake", \
	            "libqv", __LINE__, "Qv_JpgSnapShotTake", __VA_ARGS__)

// Writes all of DATA: a write that fails, or takes nothing, fails the picture.
bool write_all(int fd, const unsigned char *data, size_t length)
{
	while (length > 0) {
		ssize_t written = write(fd, data, length);
		if (written < 0 && errno == EINTR)
			continue;
		if (written <= 0)
			return false;
		data += written;
		length -= static_cast<size_t>(written);
	}
	return true;
}

// Fetches one picture and writes it; false when it could not be fetched, held no bytes or was not
// written whole.
bool take_picture(int fd)
{
	std::printf("%s() Ready to get jpeg.\n", "Qv_JpgSnapShotTake");
	SyncEncStream stream{};
	// A refused fetch holds nothing: the fetcher gave back what it refused.
	if (VOV_Sync_Client_Proc(kJpegChannel, VOV_SYNC_MSG_ENC_GETSTREAM, &stream, sizeof stream,
	                         kTimeout) != 0)
		return false;
	SNAPSHOT_LOG("%s() line %d.\n", "Qv_JpgSnapShotTake", __LINE__);
	const PackWalk walk = walk_stream_packs(stream, [fd](unsigned char *data, int32_t length) {
		return write_all(fd, data, static_cast<size_t>(length));
	});
	VOV_Sync_Client_Proc(kJpegChannel, VOV_SYNC_MSG_ENC_RELEASESTREAM, &stream, sizeof stream,
	                     kTimeout);
	SNAPSHOT_LOG("%s() line %d.\n", "Qv_JpgSnapShotTake", __LINE__);
	return walk == PackWalk::handed;
}

} // namespace

} // namespace qv

using namespace qv;

extern "C" int Qv_JpgSnapShotTake(const char *path)
{
	if (!path)
		return -1;
	plat::UniqueFd file(open(path, O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0666));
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
	                         kTimeout) != 0) {
		std::printf("%s(%d):VOV_SYNC_MSG_ENC_STARTSTREAM failed\n", __func__, __LINE__);
		VOV_Sync_Client_ChannelDestroy(kJpegChannel);
		return -1;
	}
	const int result = take_picture(file.get()) ? 0 : -1;
	if (VOV_Sync_Client_Proc(kJpegChannel, VOV_SYNC_MSG_ENC_STOPSTREAM, nullptr, 0, kTimeout) !=
	    0) {
		std::printf("%s(%d):VOV_SYNC_MSG_ENC_STOPSTREAM failed\n", __func__, __LINE__);
		VOV_Sync_Client_ChannelDestroy(kJpegChannel);
		return -1;
	}
	VOV_Sync_Client_ChannelDestroy(kJpegChannel);
	std::puts("Destroy JpegStream success");
	return result;
}
