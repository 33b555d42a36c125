/*
 * Turns the ioctls of one capture channel into calls on the shared VideoSoc. ioctl asks for a
 * planted fault first, then handle picks the SoC call, and the positive errno that comes back
 * becomes -1 with errno set. Set-up requests leave a line in the log, while queueing, dequeueing
 * and queries return without one.
 */
#include "platform/sim/frame_channel_device.h"

#include <cerrno>
#include <cstdio>
#include <string>

#include "platform/sim/video_device_open.h"

namespace plat::sim {

namespace {

using namespace plat::video;

// The lowest byte is the first character, so 0x3231564e reads "NV12"; a byte outside printable
// ASCII shows as '?'.
std::string fourcc_text(uint32_t code)
{
	std::string text;
	for (int i = 0; i < 4; i++) {
		char c = static_cast<char>((code >> (8 * i)) & 0xff);
		text += c >= ' ' && c <= '~' ? c : '?';
	}
	return text;
}

// ERR is a positive errno and is printed negated, as a driver would return it: 22 gives "= -22".
std::string result_text(const char *what, int err)
{
	char line[160];
	std::snprintf(line, sizeof line, "%s = %d", what, err ? -err : 0);
	return line;
}

} // namespace

FrameChannelDevice::FrameChannelDevice(std::shared_ptr<VideoSoc> soc, int channel)
        : soc_(std::move(soc)), channel_(channel)
{}

int FrameChannelDevice::open(int)
{
	int fd = open_video_device(faults_, log_);
	// The SoC hears only of opens that succeeded, so a planted open fault leaves the channel
	// untouched.
	if (fd >= 0)
		soc_->channel_open(channel_);
	return fd;
}

void FrameChannelDevice::close(int fd)
{
	soc_->channel_close(channel_, fd);
	log_.add("close");
	SimDevice::close(fd);
}

int FrameChannelDevice::ioctl(int fd, unsigned long request, uintptr_t arg)
{
	int err = faults_.check_request(request);
	// A null argument stops here because handle dereferences ARG for the requests it knows; even
	// an unknown request with a null argument therefore gives EFAULT and not ENOTTY.
	if (!err)
		err = arg ? handle(fd, request, arg) : EFAULT;
	else
		log_.add(result_text("planted fault", err));
	if (err) {
		errno = err;
		return -1;
	}
	return 0;
}

int FrameChannelDevice::handle(int fd, unsigned long request, uintptr_t arg)
{
	char what[128];
	int err = 0;
	switch (request) {
	case FRAMECHAN_S_FMT: {
		auto *format = reinterpret_cast<FrameChanFormat *>(arg);
		// The text is built before the SoC call, so the log shows what the caller asked for.
		std::snprintf(what, sizeof what, "S_FMT %s %ux%u",
		              fourcc_text(format->pixelformat).c_str(), format->width,
		              format->height);
		err = soc_->channel_set_format(channel_, *format);
		break;
	}
	case FRAMECHAN_G_FMT:
		return soc_->channel_get_format(channel_,
		                                *reinterpret_cast<FrameChanFormat *>(arg));
	case VIDIOC_REQBUFS: {
		auto *buffers = reinterpret_cast<RequestBuffers *>(arg);
		std::snprintf(what, sizeof what, "REQBUFS %u", buffers->count);
		err = soc_->channel_request_buffers(channel_, fd, *buffers);
		break;
	}
	case FRAMECHAN_S_BANKS: {
		int32_t count = *reinterpret_cast<int32_t *>(arg);
		std::snprintf(what, sizeof what, "S_BANKS %d", count);
		err = soc_->channel_set_banks(channel_, count);
		break;
	}
	case VIDIOC_QBUF:
		return soc_->channel_queue(channel_, *reinterpret_cast<VideoBuffer *>(arg));
	case VIDIOC_DQBUF:
		return soc_->channel_dequeue(channel_, *reinterpret_cast<VideoBuffer *>(arg));
	case FRAMECHAN_READY_COUNT:
		return soc_->channel_ready_count(channel_, *reinterpret_cast<int32_t *>(arg));
	case VIDIOC_STREAMON:
	case VIDIOC_STREAMOFF: {
		bool on = request == VIDIOC_STREAMON;
		std::snprintf(what, sizeof what, on ? "STREAMON" : "STREAMOFF");
		err = soc_->channel_stream(channel_, on, *reinterpret_cast<int32_t *>(arg));
		break;
	}
	default:
		return ENOTTY;
	}
	// Reached only by the cases that break, each of which has filled WHAT.
	log_.add(result_text(what, err));
	return err;
}

} // namespace plat::sim
