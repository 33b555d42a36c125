/*
 * Answers a simulated capture device's ioctls from the same byte cursor that the fuzz target reads
 * through the free functions. A run starts with script_input, and from then on the order of takes
 * on both sides decides which byte lands in which field. Each access to the cursor holds its
 * mutex.
 */
#include "fuzz/vov/framesource/scripted_channel.h"

#include <sys/eventfd.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <mutex>

#include "platform/device.h"
#include "platform/video_requests.h"

namespace fuzz {

namespace {

using namespace plat::video;

class Input {
public:
	void reset(const uint8_t *data, size_t size)
	{
		std::lock_guard lock(mutex_);
		// Only the pointer is kept, so the bytes must outlive the run.
		data_ = data;
		size_ = size;
	}

	template <class T>
	T take()
	{
		std::lock_guard lock(mutex_);
		T value{};
		// With two bytes left, a uint32_t gets those two and two zero bytes.
		size_t n = size_ < sizeof value ? size_ : sizeof value;
		std::memcpy(&value, data_, n);
		data_ += n;
		size_ -= n;
		return value;
	}

	bool empty()
	{
		std::lock_guard lock(mutex_);
		return size_ == 0;
	}

private:
	std::mutex mutex_;
	const uint8_t *data_ = nullptr;
	size_t size_ = 0;
};

Input g_input;

// A driver that answers from the input and never announces a frame: the updates are driven here.
class ScriptedChannel : public plat::SimDevice {
public:
	int open(int) override { return eventfd(0, EFD_CLOEXEC); }

	int ioctl(int, unsigned long request, uintptr_t arg) override
	{
		// Answered before anything is taken, so polling uses up no input.
		if (request == FRAMECHAN_READY_COUNT) {
			errno = ETIMEDOUT;
			return -1;
		}
		// One byte decides whether the request fails.
		if (g_input.take<uint8_t>() == 0xff) {
			errno = EIO;
			return -1;
		}
		if (request == FRAMECHAN_S_FMT || request == FRAMECHAN_G_FMT) {
			auto *fmt = reinterpret_cast<FrameChanFormat *>(arg);
			fmt->width = g_input.take<uint16_t>();
			fmt->height = g_input.take<uint16_t>();
			fmt->sizeimage = g_input.take<uint32_t>() & 0xffffff;
		} else if (request == VIDIOC_REQBUFS) {
			auto *buffers = reinterpret_cast<RequestBuffers *>(arg);
			// Grants the requested count or one less: 4 becomes 4 or 3.
			buffers->count -= g_input.take<uint8_t>() & 1;
		} else if (request == VIDIOC_DQBUF) {
			// Spent input reads as 0, which never fails a request, so without this check dequeuing
			// would go on succeeding with all-zero buffers.
			if (g_input.empty()) {
				errno = EAGAIN;
				return -1;
			}
			auto *buf = reinterpret_cast<VideoBuffer *>(arg);
			buf->index = g_input.take<uint8_t>();
			buf->length = g_input.take<uint32_t>();
			buf->sequence = g_input.take<uint32_t>();
			buf->reserved = g_input.take<uint32_t>();
			buf->timestamp.tv_sec = g_input.take<int32_t>();
			buf->timestamp.tv_usec = g_input.take<int32_t>();
		}
		return 0;
	}
};

} // namespace

void script_input(const uint8_t *data, size_t size)
{
	g_input.reset(data, size);
}

uint8_t take_byte()
{
	return g_input.take<uint8_t>();
}

int16_t take_int16()
{
	return g_input.take<int16_t>();
}

bool input_empty()
{
	return g_input.empty();
}

void register_scripted_channel()
{
	plat::register_device("/dev/framechan0", std::make_shared<ScriptedChannel>());
}

} // namespace fuzz
