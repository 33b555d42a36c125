/*
 * Plays a capture program against the simulated video devices, sending request records through the
 * device layer and reading the pictures straight from physical memory. A test calls make() first:
 * it registers the device files the other calls open and fixes the slot size that places the
 * buffers. open_channel() remembers which channel a descriptor belongs to, so that queue() can
 * work out a frame's length and TearDown() can close what is left. Calls that go through result()
 * give 0 or errno, while those that open something give a descriptor or a negative value.
 */
#include "tests/platform/video/video_rig.h"

#include <fcntl.h>

#include <cerrno>
#include <cstdio>

#include "platform/device.h"
#include "platform/sim/phys_memory.h"
#include "platform/sim/phys_memory_view.h"

namespace zercam::test {

namespace {

using namespace plat::video;

// Any nonzero RC is answered with errno, so this must wrap the device call directly, before
// another call can change errno.
int result(int rc)
{
	return rc == 0 ? 0 : errno;
}

} // namespace

// Comparing {1,2} with {1,2,3} gives 2, the length of the shorter, and two empty vectors give -1.
long first_difference(const std::vector<uint8_t> &a, const std::vector<uint8_t> &b)
{
	size_t n = std::min(a.size(), b.size());
	for (size_t i = 0; i < n; i++)
		if (a[i] != b[i])
			return static_cast<long>(i);
	return a.size() == b.size() ? -1 : static_cast<long>(n);
}

void VideoRig::make(plat::sim::ClockMode mode, int width, int height)
{
	char cmdline[96];
	std::snprintf(cmdline, sizeof cmdline, "console=ttyS1 rmem=%uM@0x%x\n", kRmemSize >> 20,
	              kRmemBase);
	root_.write_file("/proc/cmdline", cmdline);
	devices_ = plat::sim::make_video_devices({mode, width, height});
	plat::sim::register_video_devices(devices_);
	plat::register_device("/dev/mem", plat::sim::PhysMemoryView::whole_space());
	// Four bytes a pixel, with the height rounded up to 16 rows: 1920x1080 counts as 1920 * 1088 *
	// 4 = 8355840 bytes. Eight such slots fit the 64 MiB window, so indices 0 to 7 are usable at
	// that size. The 64-bit product cannot wrap as an int would.
	uint64_t largest = uint64_t(width) * uint64_t((height + 15) & ~15) * 4;
	// Whole 4096-byte pages, so that every buffer starts on a page boundary.
	slot_size_ = static_cast<uint32_t>((largest + 4095) & ~uint64_t{4095});
}

void VideoRig::TearDown()
{
	// Descriptors are closed while their devices are still registered. A channel must be closed
	// early through close_fd(), or it would be closed a second time here.
	for (auto [fd, channel] : channel_of_fd_)
		plat::dev_close(fd);
	channel_of_fd_.clear();
	if (core_fd_ >= 0)
		plat::dev_close(core_fd_);
	if (tuning_fd_ >= 0)
		plat::dev_close(tuning_fd_);
	plat::sim::unregister_video_devices();
	plat::unregister_device("/dev/mem");
	devices_ = {};
}

int VideoRig::open_channel(int channel)
{
	char path[32];
	std::snprintf(path, sizeof path, "/dev/framechan%d", channel);
	int fd = plat::dev_open(path, O_RDWR | O_CLOEXEC);
	if (fd >= 0)
		channel_of_fd_[fd] = channel;
	return fd;
}

int VideoRig::close_fd(int fd)
{
	// Forgotten even if the close fails, and before the call so that nothing comes between it and
	// errno.
	channel_of_fd_.erase(fd);
	return result(plat::dev_close(fd));
}

int VideoRig::set_format(int fd, const FormatRequest &request, FrameChanFormat *reply)
{
	FrameChanFormat format{};
	format.type = kBufTypeVideoCapture;
	format.width = static_cast<uint32_t>(request.width);
	format.height = static_cast<uint32_t>(request.height);
	format.pixelformat = request.fourcc;
	format.colorspace = 8;
	format.crop_enable = request.crop;
	format.crop_left = request.crop_left;
	format.crop_top = request.crop_top;
	format.crop_width = request.crop_width;
	format.crop_height = request.crop_height;
	format.scaler_enable = request.scaler;
	format.scaler_width = request.scaler_width;
	format.scaler_height = request.scaler_height;
	format.word72 = 1;
	int err = result(plat::dev_ioctl(fd, FRAMECHAN_S_FMT, &format));
	// Copied after a failure as well, when it shows the request as the call left it.
	if (reply)
		*reply = format;
	return err;
}

int VideoRig::request_buffers(int fd, uint32_t count, uint32_t *granted)
{
	RequestBuffers request{count, kBufTypeVideoCapture, kMemoryUserPtr, {0, 0}};
	int err = result(plat::dev_ioctl(fd, VIDIOC_REQBUFS, &request));
	if (granted)
		*granted = request.count;
	return err;
}

int VideoRig::queue(int fd, uint32_t index, std::optional<uint32_t> length)
{
	VideoBuffer buffer{};
	buffer.index = index;
	buffer.type = kBufTypeVideoCapture;
	buffer.memory = kMemoryUserPtr;
	// A physical address inside the reserved window, not a pointer of this process.
	buffer.m.userptr = buffer_address(index);
	// The default length follows the channel's present geometry, so the format is set first.
	// value_or() evaluates its argument even when LENGTH is given, so at() throws for any
	// descriptor that open_channel() did not return.
	buffer.length = length.value_or(static_cast<uint32_t>(
	        plat::sim::capture_size_image(soc().channel_geometry(channel_of_fd_.at(fd)))));
	return result(plat::dev_ioctl(fd, VIDIOC_QBUF, &buffer));
}

int VideoRig::dequeue(int fd, VideoBuffer &buffer)
{
	buffer = VideoBuffer{};
	buffer.type = kBufTypeVideoCapture;
	buffer.memory = kMemoryUserPtr;
	return result(plat::dev_ioctl(fd, VIDIOC_DQBUF, &buffer));
}

int VideoRig::stream(int fd, bool on)
{
	int32_t type = kBufTypeVideoCapture;
	return result(plat::dev_ioctl(fd, on ? VIDIOC_STREAMON : VIDIOC_STREAMOFF, &type));
}

int VideoRig::ready_count(int fd, int32_t *ready)
{
	// A value no count can have, so it stays visible if the driver writes nothing.
	int32_t count = -1;
	int err = result(plat::dev_ioctl(fd, FRAMECHAN_READY_COUNT, &count));
	if (ready)
		*ready = count;
	return err;
}

int VideoRig::start_capture(int channel, const FormatRequest &request, uint32_t count)
{
	int fd = open_channel(channel);
	if (fd < 0)
		return -1;
	// The errno is dropped on this and later failures, and the descriptor stays open until
	// TearDown().
	if (set_format(fd, request) || request_buffers(fd, count))
		return -1;
	for (uint32_t i = 0; i < count; i++)
		if (queue(fd, i))
			return -1;
	return stream(fd, true) ? -1 : fd;
}

int VideoRig::core_fd()
{
	if (core_fd_ < 0)
		core_fd_ = plat::dev_open("/dev/za-zov", O_RDWR | O_CLOEXEC);
	return core_fd_;
}

int VideoRig::tuning_fd()
{
	if (tuning_fd_ < 0)
		tuning_fd_ = plat::dev_open("/dev/isp-m0", O_RDWR | O_CLOEXEC);
	return tuning_fd_;
}

// ASSERT_EQ needs a void function and leaves only this one, so a failure here does not stop the
// calling test by itself.
void VideoRig::start_sensor()
{
	int fd = core_fd();
	IspSensorRecord sensor{};
	std::snprintf(sensor.name, sizeof sensor.name, "%s", plat::sim::kSimSensorName);
	sensor.bus_type = 1;
	ASSERT_EQ(plat::dev_ioctl(fd, VIDIOC_REGISTER_SENSOR, &sensor), 0);
	int32_t input = 0;
	ASSERT_EQ(plat::dev_ioctl(fd, VIDIOC_S_INPUT, &input), 0);
	ASSERT_EQ(plat::dev_ioctl(fd, VIDIOC_STREAMON, uintptr_t{0}), 0);
	int32_t links = kLinksNormal;
	ASSERT_EQ(plat::dev_ioctl(fd, VIDIOC_CREATE_LINKS, &links), 0);
	ASSERT_EQ(plat::dev_ioctl(fd, VIDIOC_ENABLE_LINKS, uintptr_t{0}), 0);
}

int VideoRig::set_control(uint32_t id, int32_t value)
{
	Control control{id, value};
	return result(plat::dev_ioctl(tuning_fd(), VIDIOC_S_CTRL, &control));
}

int VideoRig::tune(uint32_t dir, uint32_t number, uintptr_t data)
{
	// NUMBER is relative to the tuning base, and DATA is wide enough for either a plain value or
	// an address.
	IspTuningCtrl request{dir, kTuningControlBase + number, data};
	return result(plat::dev_ioctl(tuning_fd(), VIDIOC_ISP_TUNING_CTRL, &request));
}

std::vector<uint8_t> VideoRig::read_buffer(uint32_t index, size_t size) const
{
	std::vector<uint8_t> bytes(size);
	EXPECT_TRUE(plat::sim::phys_read(buffer_address(index), bytes.data(), size));
	return bytes;
}

void VideoRig::write_buffer(uint32_t index, const std::vector<uint8_t> &bytes) const
{
	// A vector longer than the slot size would run on into the next buffer.
	EXPECT_TRUE(plat::sim::phys_write(buffer_address(index), bytes.data(), bytes.size()));
}

// Uses the geometry at the time of the call, so ask before changing the channel's format.
std::vector<uint8_t> VideoRig::expected(int channel, uint32_t seq)
{
	return plat::sim::expected_frame(soc().sensor(), soc().look(seq),
	                                 soc().channel_geometry(channel));
}

} // namespace zercam::test
