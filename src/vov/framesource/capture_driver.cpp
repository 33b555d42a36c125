/*
 * Wraps capture-device ioctls on a caller's descriptor and returns each ioctl's result unchanged.
 * Buffers are requested, queued and dequeued with one buffer type and user-pointer memory, the
 * frames' addresses coming from the caller at queue time.
 */
#include "src/vov/framesource/capture_driver.h"

#include "platform/device.h"
#include "platform/video_requests.h"

namespace vov::fs {

using namespace plat::video;

int driver_set_format(int fd, FrameChanFormat &fmt)
{
	return plat::dev_ioctl(fd, FRAMECHAN_S_FMT, &fmt);
}

int driver_get_format(int fd, FrameChanFormat &fmt)
{
	return plat::dev_ioctl(fd, FRAMECHAN_G_FMT, &fmt);
}

int driver_request_buffers(int fd, uint32_t count, uint32_t *granted)
{
	RequestBuffers request{count, kBufTypeVideoCapture, kMemoryUserPtr, {0, 0}};
	int ret = plat::dev_ioctl(fd, VIDIOC_REQBUFS, &request);
	// Taken from the request after the ioctl, which may have changed the count; it is written on
	// failure too.
	if (granted)
		*granted = request.count;
	return ret;
}

int driver_set_banks(int fd, int32_t banks)
{
	return plat::dev_ioctl(fd, FRAMECHAN_S_BANKS, &banks);
}

int driver_queue(int fd, uint32_t index, uint32_t paddr, uint32_t length)
{
	VideoBuffer buf{};
	buf.index = index;
	buf.type = kBufTypeVideoCapture;
	buf.memory = kMemoryUserPtr;
	buf.m.userptr = paddr;
	buf.length = length;
	return plat::dev_ioctl(fd, VIDIOC_QBUF, &buf);
}

int driver_dequeue(int fd, DequeuedBuffer &buffer)
{
	VideoBuffer buf{};
	buf.type = kBufTypeVideoCapture;
	buf.memory = kMemoryUserPtr;
	int ret = plat::dev_ioctl(fd, VIDIOC_DQBUF, &buf);
	// The output is left untouched on failure. Seconds are widened before scaling, because 2148 s
	// in microseconds already exceeds a signed 32-bit value; 2 s and 500 us give 2000500.
	if (ret == 0)
		buffer = {buf.index, buf.length, buf.sequence, buf.reserved,
		          int64_t{buf.timestamp.tv_sec} * 1000000 + buf.timestamp.tv_usec};
	return ret;
}

int driver_stream(int fd, bool on)
{
	int32_t type = kBufTypeVideoCapture;
	return plat::dev_ioctl(fd, on ? VIDIOC_STREAMON : VIDIOC_STREAMOFF, &type);
}

int driver_ready_count(int fd, int32_t &ready)
{
	return plat::dev_ioctl(fd, FRAMECHAN_READY_COUNT, &ready);
}

} // namespace vov::fs
