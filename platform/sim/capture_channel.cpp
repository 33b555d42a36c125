/*
 * Runs the driver side of a capture channel as a state machine over a table of buffers. A format
 * comes first, then the buffer request, then queue and stream on. The producer takes a queued
 * index with begin_frame, passes it to make_ready and end_write, and the application dequeues it
 * and queues it again. The two index queues keep arrival order, while each buffer's state says who
 * has it. Nothing here locks or blocks: an empty queue gives EAGAIN or a dropped frame, and the
 * caller decides whether to wait.
 */
#include "platform/sim/capture_channel.h"

#include <algorithm>
#include <cerrno>

namespace plat::sim {

namespace {

using namespace plat::video;

// Channel sizes the driver accepts; anything larger is a caller's mistake, not a picture.
constexpr int32_t kMaxSide = 8192;

bool known_format(uint32_t fourcc)
{
	return fourcc == kFourccNv12 || fourcc == kFourccYuyv || fourcc == kFourccUyvy ||
	       fourcc == kFourccBgr3 || fourcc == kFourccBgr4;
}

// The reply's picture fields for GEOMETRY.
void describe(FrameChanFormat &format, const CaptureGeometry &geometry)
{
	format.width = static_cast<uint32_t>(geometry.width);
	format.height = static_cast<uint32_t>(geometry.height);
	format.pixelformat = geometry.fourcc;
	format.sizeimage = static_cast<uint32_t>(capture_size_image(geometry));
	format.bytesperline = static_cast<uint32_t>(capture_bytes_per_line(geometry));
}

} // namespace

int CaptureChannel::set_format(FrameChanFormat &format, const SensorInfo &sensor)
{
	// The format is frozen while buffers exist, because queue() has checked their lengths against
	// the current picture size.
	if (streaming_ || !buffers_.empty())
		return EBUSY;
	if (format.type != kBufTypeVideoCapture)
		return EINVAL;
	CaptureGeometry geometry;
	geometry.fourcc = format.pixelformat;
	// The ISP-bypass path of channel 0 carries the sensor's own picture and nothing else.
	if (sensor.bypass && index_ == 0) {
		if (format.pixelformat != kFourccBg12)
			return EINVAL;
		geometry.width = sensor.width;
		geometry.height = sensor.height;
	} else {
		if (!known_format(format.pixelformat))
			return EINVAL;
		int32_t w = static_cast<int32_t>(format.width),
		        h = static_cast<int32_t>(format.height);
		// A width above INT32_MAX turns negative in the cast and fails the lower bound. Even sides
		// are needed because chroma is shared by pairs of columns and rows.
		if (w < 2 || h < 2 || w > kMaxSide || h > kMaxSide || w % 2 || h % 2)
			return EINVAL;
		geometry.width = w;
		geometry.height = h;
		if (format.crop_enable) {
			// The sums are made in 64 bits, so a huge offset plus a huge width cannot overflow and
			// slip under the sensor's size.
			int64_t left = format.crop_left, top = format.crop_top;
			int64_t cw = format.crop_width, ch = format.crop_height;
			if (left < 0 || top < 0 || cw <= 0 || ch <= 0 || left + cw > sensor.width ||
			    top + ch > sensor.height)
				return EINVAL;
			geometry.crop = true;
			geometry.crop_left = format.crop_left;
			geometry.crop_top = format.crop_top;
			geometry.crop_width = format.crop_width;
			geometry.crop_height = format.crop_height;
		}
		// The scaler fields may only confirm the output size; scaling itself follows from the
		// window and the output size.
		if (format.scaler_enable && (format.scaler_width != w || format.scaler_height != h))
			return EINVAL;
	}
	// The reply is filled in after the last check, so a refused request leaves the caller's
	// structure and the stored format as they were.
	describe(format, geometry);
	format_ = format;
	geometry_ = geometry;
	return 0;
}

void CaptureChannel::get_format(FrameChanFormat &format, const SensorInfo &sensor) const
{
	if (sensor.bypass && index_ == 0)
		describe(format, {kFourccBg12, sensor.width, sensor.height});
	else if (format_)
		format = *format_;
	else
		describe(format, {kFourccNv12, sensor.width, sensor.height});
}

int CaptureChannel::request_buffers(RequestBuffers &request, int fd, std::optional<PhysWindow> rmem)
{
	if (request.type != kBufTypeVideoCapture || request.memory != kMemoryUserPtr)
		return EINVAL;
	if (streaming_)
		return EBUSY;
	if (request.count > 0 && !format_)
		return EINVAL;
	// Buffers are returned and the held ones released before the table is cleared, otherwise
	// stats_.held would go on counting buffers that no longer exist.
	return_all();
	for (auto &buffer : buffers_)
		set_held(buffer, false);
	buffers_.clear();
	stats_.bank_count = 0;
	// A request above the limit is trimmed, not refused: 40 with the default limit of 32 yields
	// 32, and the caller reads that from the reply.
	request.count = std::min(request.count, max_buffers_);
	buffers_.resize(request.count);
	// The descriptor that asked for the buffers owns them, and closing it frees them. A count of 0
	// leaves no owner.
	owner_fd_ = request.count ? fd : -1;
	rmem_ = rmem;
	return 0;
}

int CaptureChannel::set_banks(int32_t count)
{
	if (buffers_.empty() || count < 1 || static_cast<size_t>(count) > buffers_.size())
		return EINVAL;
	stats_.bank_count = count;
	return 0;
}

int CaptureChannel::queue(const VideoBuffer &request)
{
	if (request.type != kBufTypeVideoCapture || request.memory != kMemoryUserPtr ||
	    request.index >= buffers_.size())
		return EINVAL;
	Buffer &buffer = buffers_[request.index];
	if (buffer.state != State::idle && buffer.state != State::held)
		return EINVAL;
	// The end is computed in 64 bits so that it does not wrap: 0xFFFFF000 plus 0x2000 gives
	// 0x100001000, which fails the window check.
	uint64_t start = request.m.userptr, end = start + request.length;
	if (!rmem_ || start < rmem_->base || end > rmem_->base + rmem_->size)
		return EFAULT;
	if (request.length < size_image())
		return EINVAL;
	// This takes a held buffer out of the held count and does nothing for an idle one. It must run
	// before the state becomes queued, since it recognises a held buffer by its state.
	set_held(buffer, false);
	buffer.state = State::queued;
	buffer.userptr = static_cast<uint32_t>(start);
	buffer.length = request.length;
	queued_.push_back(request.index);
	stats_.qbufs++;
	return 0;
}

int CaptureChannel::dequeue(VideoBuffer &request)
{
	if (request.type != kBufTypeVideoCapture || request.memory != kMemoryUserPtr || !streaming_)
		return EINVAL;
	if (ready_.empty()) {
		stats_.empty_dqbufs++;
		return EAGAIN;
	}
	uint32_t index = ready_.front();
	ready_.pop_front();
	Buffer &buffer = buffers_[index];
	set_held(buffer, true);
	request.index = index;
	request.bytesused = static_cast<uint32_t>(size_image());
	request.flags = 0;
	request.field = 0;
	request.timestamp.tv_sec = static_cast<long>(buffer.stamp_us / 1000000);
	request.timestamp.tv_usec = static_cast<long>(buffer.stamp_us % 1000000);
	request.timecode = {};
	request.sequence = buffer.seq;
	request.m.userptr = buffer.userptr;
	request.length = buffer.length;
	request.reserved2 = 0;
	request.reserved = buffer.status;
	stats_.dqbufs++;
	return 0;
}

std::optional<int32_t> CaptureChannel::take_announcement()
{
	// The count returned covers all ready buffers, including those announced before: with three
	// ready and the first announced, the second is marked and 3 is returned. Each call marks one
	// buffer at most.
	for (uint32_t index : ready_) {
		if (!buffers_[index].announced) {
			buffers_[index].announced = true;
			stats_.announcements++;
			return static_cast<int32_t>(ready_.size());
		}
	}
	return std::nullopt;
}

int CaptureChannel::stream_on(int32_t type)
{
	if (type != static_cast<int32_t>(kBufTypeVideoCapture) || buffers_.empty())
		return EINVAL;
	streaming_ = true;
	return 0;
}

int CaptureChannel::stream_off(int32_t type)
{
	if (type != static_cast<int32_t>(kBufTypeVideoCapture))
		return EINVAL;
	// Stream off keeps the buffer table and leaves dequeued buffers held; they can be queued again
	// before the next stream on.
	streaming_ = false;
	return_all();
	generation_++;
	return 0;
}

void CaptureChannel::close(int fd)
{
	stats_.descriptors--;
	// The generation moves for any closing descriptor, even one that does not own the buffers and
	// so leaves the stream running.
	generation_++;
	if (fd != owner_fd_)
		return;
	streaming_ = false;
	return_all();
	for (auto &buffer : buffers_)
		set_held(buffer, false);
	buffers_.clear();
	stats_.bank_count = 0;
	owner_fd_ = -1;
}

void CaptureChannel::return_all()
{
	for (auto &buffer : buffers_) {
		// Held buffers keep their state because the application still has them. The writer flag is
		// left alone too, as the producer may still be writing; end_write clears it.
		if (buffer.state == State::queued || buffer.state == State::writing ||
		    buffer.state == State::ready)
			buffer.state = State::idle;
		buffer.announced = false;
	}
	queued_.clear();
	ready_.clear();
}

void CaptureChannel::set_held(Buffer &buffer, bool held)
{
	// Calls that change nothing return here, which keeps the held counter in step with the states
	// and lets callers release any buffer without checking it.
	if (held == (buffer.state == State::held))
		return;
	if (held) {
		buffer.state = State::held;
		stats_.held++;
		stats_.held_max = std::max(stats_.held_max, stats_.held);
	} else {
		buffer.state = State::idle;
		stats_.held--;
	}
}

std::optional<CaptureChannel::Target> CaptureChannel::begin_frame(uint32_t seq, int64_t stamp_us,
                                                                  uint32_t status)
{
	if (queued_.empty()) {
		stats_.dropped++;
		return std::nullopt;
	}
	uint32_t index = queued_.front();
	queued_.pop_front();
	Buffer &buffer = buffers_[index];
	buffer.state = State::writing;
	buffer.writer = true;
	buffer.seq = seq;
	buffer.stamp_us = stamp_us;
	buffer.status = status;
	buffer.announced = false;
	stats_.produced++;
	return Target{index, buffer.userptr, buffer.length};
}

void CaptureChannel::make_ready(uint32_t index)
{
	Buffer &buffer = buffers_[index];
	// A stream off during the write has made the buffer idle, so the finished frame is discarded
	// instead of entering the ready queue.
	if (buffer.state != State::writing)
		return;
	buffer.state = State::ready;
	ready_.push_back(index);
}

void CaptureChannel::end_write(uint32_t index)
{
	// The table may have been cleared or shortened since begin_frame, so the index is checked
	// again.
	if (index < buffers_.size())
		buffers_[index].writer = false;
}

bool CaptureChannel::writing() const
{
	// The flag is tested instead of the state, because a low-latency buffer is already ready, or
	// even dequeued, while its rows are still being written.
	return std::any_of(buffers_.begin(), buffers_.end(),
	                   [](const Buffer &buffer) { return buffer.writer; });
}

} // namespace plat::sim
