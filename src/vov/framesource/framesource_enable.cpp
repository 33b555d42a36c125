// Enabling and disabling a physical channel: the device, the format, the delay fifo, the frame
// pool, the driver's buffers, the tick thread and the stream, set up in order and undone in
// reverse.
#include <fcntl.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <thread>
#include <vector>

#include "platform/device.h"
#include "src/vov/core/module/module.h"
#include "src/vov/framesource/capture_driver.h"
#include "src/vov/framesource/framesource_ext.h"
#include "src/vov/framesource/framesource_format.h"
#include "src/vov/framesource/framesource_queue.h"

namespace vov::fs {

namespace {

constexpr int kOpenAttempts = 257;
constexpr auto kOpenPause = std::chrono::milliseconds(10);
constexpr int kFlushAttempts = 11;

int open_channel_device(FrameSourceChn &channel)
{
	char path[32];
	std::snprintf(path, sizeof path, "/dev/framechan%d", channel.index);
	int fd = -1;
	for (int attempt = 0; attempt < kOpenAttempts; attempt++) {
		if (attempt > 0)
			std::this_thread::sleep_for(kOpenPause);
		fd = plat::dev_open(path, O_RDWR | O_CLOEXEC);
		if (fd >= 0)
			break;
	}
	if (fd < 0) {
		FS_LOG(VOV_LOG_ERROR, "Failed to open channel num%d:%s\n", channel.index,
		       std::strerror(errno));
		return -1;
	}
	channel.fs_fd = fd;
	return 0;
}

void close_channel_device(FrameSourceChn &channel)
{
	plat::dev_close(channel.fs_fd.exchange(0));
}

int request_buffers(FrameSourceChn &channel, uint32_t count, uint32_t *granted)
{
	return driver_request_buffers(channel.fs_fd.load(), count, granted);
}

int stream(FrameSourceChn &channel, bool on)
{
	return driver_stream(channel.fs_fd.load(), on);
}

void free_fifo(FrameSourceChn &channel)
{
	std::lock_guard lock(channel.mutex);
	if (channel.fifo)
		fifo_free(channel.fifo);
	channel.fifo = nullptr;
}

// The frames a history fifo keeps hold a reference each; they go before the pool is flushed, or
// the flush would wait for them in vain.
void release_history(FrameSourceChn &channel)
{
	std::vector<VBMFrame *> kept;
	{
		std::lock_guard lock(channel.mutex);
		VBMFrame *frame = nullptr;
		while (channel.fifo && fifo_get(channel.fifo, &frame) >= 0) {
			if (channel.fifo_type == 1)
				kept.push_back(frame);
		}
	}
	for (VBMFrame *frame : kept)
		VBMUnLockFrame(frame);
}

// A frame held back for undistortion holds no reference; it goes with its pool.
void forget_held_frame(FrameSourceChn &channel)
{
	std::lock_guard lock(channel.mutex);
	channel.held_frame = nullptr;
}

// How far an enable got, so that a failure undoes exactly that.
struct Progress {
	bool fifo = false;
	bool pool = false;
	bool buffers = false;
	bool filled = false;
	bool ticking = false;
};

void roll_back(FrameSourceChn &channel, const Progress &done)
{
	if (done.ticking)
		stop_tick_thread(channel);
	if (done.filled)
		VBMFlushFrame(channel.index);
	if (done.buffers)
		request_buffers(channel, 0, nullptr);
	if (done.pool)
		VBMDestroyPool(channel.index);
	if (done.fifo)
		free_fifo(channel);
	close_channel_device(channel);
}

int allocate_fifo(FrameSourceChn &channel, int32_t max_delay)
{
	if (max_delay <= 0)
		return 0;
	Fifo *fifo = fifo_alloc(max_delay + 1, sizeof(VBMFrame *));
	if (!fifo) {
		FS_LOG(VOV_LOG_ERROR, "Failed to fifo_alloc chn:%d\n", channel.index);
		return -1;
	}
	std::lock_guard lock(channel.mutex);
	channel.fifo = fifo;
	return 0;
}

// The format and the delay fifo, made alike for both kinds of channel: the frames the pool will
// hold, or -1 with nothing left made.
int64_t prepare_channel(FrameSourceChn &channel)
{
	if (channel.attr.nrVBs < 0) {
		FS_LOG(VOV_LOG_ERROR, "%s(): chn %d nrVBs %d is invalid\n",
		       "VOV_FrameSource_EnableChn", channel.index, channel.attr.nrVBs);
		return -1;
	}
	if (do_reset_channel_attr(channel) != 0)
		return -1;
	int32_t max_delay;
	{
		std::lock_guard lock(channel.mutex);
		max_delay = channel.max_delay;
	}
	if (allocate_fifo(channel, max_delay) != 0)
		return -1;
	channel.total_bufs = int64_t{channel.attr.nrVBs} + max_delay;
	return channel.total_bufs;
}

// Steps after the device is open; PROGRESS records what to undo.
int start_physical(FrameSourceDev &dev, FrameSourceChn &channel, Progress &progress)
{
	int chn = channel.index;
	int64_t frames = prepare_channel(channel);
	if (frames < 0)
		return -1;
	progress.fifo = true;
	VBMInterface iface{get_frame, release_Frame};
	if (create_channel_pool(dev, channel, frames, iface) != 0)
		return -1;
	progress.pool = true;
	uint32_t granted = 0;
	if (request_buffers(channel, static_cast<uint32_t>(frames), &granted) < 0) {
		FS_LOG(VOV_LOG_ERROR, "[chn%d] does not support user memory\n", chn);
		return -1;
	}
	progress.buffers = true;
	// Buffers beyond nrVBs serve the delay fifo.
	if (frames > channel.attr.nrVBs) {
		if (driver_set_banks(channel.fs_fd.load(), channel.attr.nrVBs) < 0) {
			FS_LOG(VOV_LOG_ERROR, "[chn%d] does not support set banks\n", chn);
			return -1;
		}
	}
	if (int64_t{granted} < frames) {
		FS_LOG(VOV_LOG_ERROR, "Insufficient buffer memory on chn%d\n", chn);
		return -1;
	}
	channel.qcount = 0;
	channel.dqcount = 0;
	if (VBMFillPool(chn) != 0) {
		FS_LOG(VOV_LOG_ERROR, "%s(): Failed to VBMFillPool!\n",
		       "VOV_FrameSource_EnableChn");
		return -1;
	}
	progress.filled = true;
	int error = start_tick_thread(channel);
	if (error) {
		FS_LOG(VOV_LOG_ERROR, "thread create error,ret=%d:%s\n", error,
		       std::strerror(error));
		return -1;
	}
	progress.ticking = true;
	if (stream(channel, true) < 0) {
		FS_LOG(VOV_LOG_ERROR, "[chn%d] VIDIOC_STREAMON failed\n", chn);
		return -1;
	}
	return 0;
}

// An extension channel has no device: its format is built here, its frames made by production.
int start_extension(FrameSourceDev &dev, FrameSourceChn &channel)
{
	int64_t frames = prepare_channel(channel);
	if (frames < 0)
		return -1;
	channel.qcount = 0;
	channel.dqcount = 0;
	if (enable_extension(dev, channel, frames) != 0) {
		free_fifo(channel);
		return -1;
	}
	return 0;
}

void flush_group_tree(FrameSourceChn &channel)
{
	for (int attempt = 0; attempt < kFlushAttempts; attempt++) {
		if (flush_module_tree_sync(channel.group->module) == 0)
			return;
	}
	FS_LOG(VOV_LOG_ERROR, "flush_group_tree err:%s(%d),chnNum=%d, channel->attr.type=%d\n",
	       "VOV_FrameSource_DisableChn", __LINE__, channel.index, channel.attr.type);
}

// Stops the stream and gives the driver's buffers back; a failing driver still loses the
// descriptor, the pool and the fifo, so a later enable starts clean.
int stop_physical(FrameSourceDev &dev, FrameSourceChn &channel)
{
	int chn = channel.index;
	int ret = 0;
	if (stream(channel, false) < 0) {
		FS_LOG(VOV_LOG_ERROR, "[chn%d] VIDIOC_STREAMOFF failed\n", chn);
		ret = -1;
	} else if (request_buffers(channel, 0, nullptr) < 0) {
		FS_LOG(VOV_LOG_ERROR, "[chn%d] clean buffer error\n", chn);
		ret = -1;
	}
	// Closing the device also stops its stream and drops its buffers when the requests failed.
	close_channel_device(channel);
	VBMDestroyPool(chn);
	free_fifo(channel);
	dev.phys_running--;
	dev.usage -= 2;
	return ret;
}

} // namespace

int create_channel_pool(FrameSourceDev &dev, FrameSourceChn &channel, int64_t frames,
                        VBMInterface iface)
{
	VBMPoolConfig config{};
	config.fmt = channel.pool_fmt;
	config.fmt.fmt.pix.width = static_cast<uint32_t>(channel.attr.picWidth);
	config.fmt.fmt.pix.height = static_cast<uint32_t>(channel.attr.picHeight);
	config.nr_frames = static_cast<int32_t>(frames);
	if (frames < 1 || frames > INT32_MAX ||
	    VBMCreatePool(channel.index, &config, &iface, &dev) != 0) {
		FS_LOG(VOV_LOG_ERROR, "%s(): Failed to VBMCreatePool!\n",
		       "VOV_FrameSource_EnableChn");
		return -1;
	}
	return 0;
}

} // namespace vov::fs

using namespace vov::fs;

extern "C" int VOV_FrameSource_EnableChn(int chnNum)
{
	FrameSourceDev *dev = device_for("VOV_FrameSource_EnableChn", chnNum);
	if (!dev)
		return -1;
	FrameSourceChn &channel = dev->channels[chnNum];
	if (channel.state == RUN) {
		FS_LOG(VOV_LOG_WARN, "%s(%d):chn=%d, channel->state is run\n",
		       "VOV_FrameSource_EnableChn", __LINE__, chnNum);
		return 0;
	}
	if (channel.state != OPEN) {
		FS_LOG(VOV_LOG_ERROR, "%s(): chn %d is not created\n", "VOV_FrameSource_EnableChn",
		       chnNum);
		return -1;
	}
	{
		std::lock_guard lock(channel.mutex);
		channel.attr = channel.set_attr;
	}
	if (chnNum == 0 && channel.attr.type != FS_PHY_CHANNEL) {
		FS_LOG(VOV_LOG_ERROR, "chnNum=%d type=%d must be set to FS_PHY_CHANNEL(%d)\n",
		       chnNum, channel.attr.type, FS_PHY_CHANNEL);
		return -1;
	}
	if (channel.attr.type == FS_EXT_CHANNEL) {
		if (start_extension(*dev, channel) != 0)
			return -1;
		channel.state = RUN;
		dev->usage += 2;
		return 0;
	}
	if (open_channel_device(channel) != 0)
		return -1;
	Progress progress;
	if (start_physical(*dev, channel, progress) != 0) {
		roll_back(channel, progress);
		return -1;
	}
	channel.state = RUN;
	dev->usage += 2;
	dev->phys_running++;
	return 0;
}

extern "C" int VOV_FrameSource_DisableChn(int chnNum)
{
	FrameSourceDev *dev = device_for("VOV_FrameSource_DisableChn", chnNum);
	if (!dev)
		return -1;
	FrameSourceChn &channel = dev->channels[chnNum];
	if (channel.state != RUN) {
		FS_LOG(VOV_LOG_ERROR, "%s(): chan%d isn't running\n", "VOV_FrameSource_DisableChn",
		       chnNum);
		return -1;
	}
	bool extension = channel.attr.type == FS_EXT_CHANNEL;
	if (extension) {
		switch_off_extension(channel);
	} else {
		stop_tick_thread(channel);
		channel.state = OPEN;
	}
	flush_group_tree(channel);
	release_history(channel);
	return_queued_frames(channel);
	forget_held_frame(channel);
	VBMFlushFrame(chnNum);
	if (!extension)
		return stop_physical(*dev, channel);
	VBMDestroyPool(chnNum);
	free_extension(channel);
	free_fifo(channel);
	dev->usage -= 2;
	return 0;
}
