// A pool of NV12 frames (small ones by default) whose producer is the test: it hands the pool its
// frames and takes them back when their last reference goes. With poison, a frame given back is
// filled with 0xDB at once, as a capture driver may start writing it again, so whoever still
// reads it sees the poison.
#pragma once

#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>

#include "vov_vbm.h"

namespace zercam::test {

class FramePool {
public:
	static constexpr int kPoolId = 3;

	static constexpr uint8_t kPoison = 0xDB;

	explicit FramePool(int frames, uint32_t width = 64, uint32_t height = 64,
	                   bool poison = false)
	        : poison_(poison)
	{
		VBMPoolConfig config{};
		config.fmt.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
		config.fmt.fmt.pix.width = width;
		config.fmt.fmt.pix.height = height;
		config.fmt.fmt.pix.pixelformat = V4L2_PIX_FMT_NV12;
		config.nr_frames = frames;
		ready_ = VBMCreatePool(kPoolId, &config, &iface_, this) == 0 &&
		         VBMFillPool(kPoolId) == 0;
	}
	~FramePool() { VBMDestroyPool(kPoolId); }
	FramePool(const FramePool &) = delete;
	FramePool &operator=(const FramePool &) = delete;

	bool ready() const { return ready_; }

	// A frame with the producer's one reference, once one is back; null when another taker
	// got it first.
	VBMFrame *take()
	{
		{
			std::unique_lock lock(mutex_);
			returned_.wait(lock, [this] { return !held_.empty(); });
		}
		VBMFrame *frame = nullptr;
		if (VBMGetFrame(kPoolId, &frame) != 0)
			return nullptr;
		VBMLockFrame(frame);
		return frame;
	}

	// Frames back with the producer.
	size_t held()
	{
		std::lock_guard lock(mutex_);
		return held_.size();
	}

private:
	static int dequeue(VBMFrame *scratch, void *user)
	{
		auto *self = static_cast<FramePool *>(user);
		std::lock_guard lock(self->mutex_);
		if (self->held_.empty())
			return -1;
		scratch->info.index = self->held_.front();
		self->held_.pop_front();
		return 0;
	}
	static int queue(VBMFrame *frame, void *user)
	{
		auto *self = static_cast<FramePool *>(user);
		if (self->poison_)
			std::memset(frame->info.virAddr, kPoison, size_t(frame->info.size));
		{
			std::lock_guard lock(self->mutex_);
			self->held_.push_back(frame->info.index);
		}
		self->returned_.notify_all();
		return 0;
	}

	VBMInterface iface_{dequeue, queue};
	std::mutex mutex_;
	std::condition_variable returned_;
	std::deque<int> held_;
	bool ready_ = false;
	bool poison_ = false;
};

} // namespace zercam::test
