// An extension channel's life: its pool, whose frames are the slots production fills, the
// production state made at enable and freed after the pool, and the choice of its source.
#include "src/vov/framesource/framesource_ext.h"

#include <algorithm>
#include <new>

#include "vov_system_util.h"

namespace vov::fs {

namespace {

// The scaler work area by chip code: unidentified chips get the smallest.
int64_t chip_work_bytes(int code)
{
	if (code >= 0 && code <= 2)
		return 28320;
	if ((code >= 3 && code <= 5) || (code >= 11 && code <= 14))
		return 36160;
	if ((code >= 6 && code <= 10) || (code >= 15 && code <= 20))
		return 54496;
	return 4000;
}

int64_t align16(int64_t value)
{
	return (value + 15) / 16 * 16;
}

// Dequeue: the oldest produced frame the channel's update has not taken yet.
int ext_get_frame(VBMFrame *scratch, void *user)
{
	auto &dev = *static_cast<FrameSourceDev *>(user);
	FrameSourceChn &channel = dev.channels[scratch->info.pool_idx];
	std::lock_guard lock(channel.slots_mutex);
	ExtBuffers &ext = channel.ext;
	if (ext.produced.empty())
		return -1;
	int32_t k = ext.produced.front();
	ext.produced.pop_front();
	scratch->info = ext.slots[static_cast<size_t>(k)]->info;
	return 0;
}

// Queue: the last reference went, the slot can be filled again.
int ext_release_frame(VBMFrame *frame, void *user)
{
	auto &dev = *static_cast<FrameSourceDev *>(user);
	FrameSourceChn &channel = dev.channels[frame->info.pool_idx];
	std::lock_guard lock(channel.slots_mutex);
	auto k = static_cast<size_t>(frame->info.index);
	if (k < channel.ext.slots.size())
		channel.ext.slots[k] = nullptr;
	return 0;
}

} // namespace

int enable_extension(FrameSourceDev &dev, FrameSourceChn &channel, int64_t frames)
{
	if (create_channel_pool(dev, channel, frames, {ext_get_frame, ext_release_frame}) != 0)
		return -1;
	const FrameSourceChnAttr &attr = channel.attr;
	ExtBuffers ext;
	try {
		ext.count = attr.nrVBs;
		ext.slots.assign(static_cast<size_t>(std::max(attr.nrVBs, 0)), nullptr);
		// The chip's area is too small for the scaler's tables of some sizes.
		int64_t need = 8 * (int64_t{attr.picWidth} + align16(attr.picHeight));
		ext.work.assign(static_cast<size_t>(std::max(chip_work_bytes(get_cpu_id()), need)),
		                0);
	} catch (const std::bad_alloc &) {
		FS_LOG(VOV_LOG_ERROR, "%s(): malloc ext_buffer failed\n", "ext_chn_enable");
		VBMDestroyPool(channel.index);
		return -1;
	}
	VBMFrame *first = VBMGetPoolFrame(channel.index, 0);
	ext.pool_frame_bytes = first ? first->info.size : 0;
	ext.attr = attr;
	std::scoped_lock lock(channel.ext_mutex, channel.slots_mutex);
	channel.ext = std::move(ext);
	return 0;
}

void switch_off_extension(FrameSourceChn &channel)
{
	std::lock_guard lock(channel.ext_mutex);
	channel.state = OPEN;
}

void free_extension(FrameSourceChn &channel)
{
	std::scoped_lock lock(channel.ext_mutex, channel.slots_mutex);
	ExtBuffers &ext = channel.ext;
	if (ext.resize.vaddr)
		VOV_Free(&ext.resize, ext.resize.vaddr);
	ext = ExtBuffers{};
}

} // namespace vov::fs

using namespace vov::fs;

extern "C" int VOV_FrameSource_SetSource(int extChn, int sourceChn)
{
	const char *func = "VOV_FrameSource_SetSource";
	if (!valid_channel(extChn)) {
		FS_LOG(VOV_LOG_ERROR, "%s(): Invalid extchnNum %d\n", func, extChn);
		return -1;
	}
	if (sourceChn < 0 || sourceChn > 2) {
		FS_LOG(VOV_LOG_ERROR, "%s(): Invalid sourcechnNum %d\n", func, sourceChn);
		return -1;
	}
	FrameSourceDev *dev = device_at(func, __LINE__);
	if (!dev)
		return -1;
	dev->channels[extChn].source = sourceChn;
	return 0;
}
