/*
 * Wraps the sound device's descriptor, kept in an atomic so that requests can read it while a
 * start or stop replaces it.
 */
#include "src/vov/audio/oss_stream.h"

#include <fcntl.h>

#include "platform/device.h"
#include "platform/sound_requests.h"

namespace vov::audio {

bool OssStream::open()
{
	close();
	int fd = plat::dev_open("/dev/dsp", O_WRONLY | O_CLOEXEC);
	fd_ = fd;
	return fd >= 0;
}

void OssStream::close()
{
	// The exchange hands the descriptor to one caller only, so repeated or concurrent closes don't
	// close it twice.
	int fd = fd_.exchange(-1);
	if (fd >= 0)
		plat::dev_close(fd);
}

int OssStream::request(unsigned long request, int *value)
{
	return plat::dev_ioctl(fd_, request, value);
}

int OssStream::request_value(unsigned long request, int value)
{
	return plat::dev_ioctl(fd_, request, static_cast<uintptr_t>(value));
}

int OssStream::write_pcm(const void *data, int32_t *count)
{
	plat::sound::PcmWrite transfer{data, *count};
	int result = plat::dev_ioctl(fd_, plat::sound::SNDCTL_EXT_PCM_WRITE, &transfer);
	*count = transfer.count;
	// The count is copied back on failure too, so check the result first.
	return result;
}

} // namespace vov::audio
