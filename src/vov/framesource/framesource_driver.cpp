// The pool callbacks of a physical channel: a frame is dequeued from the capture driver when the
// buffer manager fetches one, and queued to it again when its last reference goes.
#include <atomic>
#include <cstring>

#include "src/vov/core/time_base.h"
#include "src/vov/framesource/capture_driver.h"
#include "src/vov/framesource/framesource.h"
#include "vov_system_util.h"

namespace vov::fs {

namespace {

// Channel 0's capture line counter: rows written = value >> 16.
constexpr uint32_t kLineCounterReg = 0x13309888;
constexpr int kLineCounterSpan = 32;
// Where the driver's sequence number goes in the dequeued record's private area.
constexpr size_t kSequencePrivOffset = 24;

// The line counter that channel CHN's frames carry: 0 when the channel has none.
uintptr_t line_counter(FrameSourceDev &dev, int chn)
{
	if (chn != 0)
		return 0;
	FrameSourceChn &channel = dev.channels[0];
	uintptr_t reg = channel.line_reg.load(std::memory_order_acquire);
	if (reg == 0) {
		// Only the worker of channel 0 dequeues, so the mapping is made once.
		uintptr_t addr = 0;
		void *map = nullptr;
		int length = 0;
		if (get_mapped_addr(kLineCounterReg, kLineCounterSpan, 0, &addr, &map, &length) ==
		    0) {
			dev.line_map = map;
			dev.line_map_length = length;
			reg = addr;
		} else {
			reg = kLineRegFailed;
		}
		channel.line_reg.store(reg, std::memory_order_release);
	}
	// A consumer polls the address it is given: a failed mapping gives none.
	return reg == kLineRegFailed ? 0 : reg;
}

} // namespace

int get_frame(VBMFrame *scratch, void *user)
{
	auto &dev = *static_cast<FrameSourceDev *>(user);
	int chn = scratch->info.pool_idx;
	FrameSourceChn &channel = dev.channels[chn];
	uintptr_t line_reg = line_counter(dev, chn);

	DequeuedBuffer buf{};
	int fd = channel.fs_fd.load();
	if (driver_dequeue(fd, buf) < 0) {
		FS_LOG(VOV_LOG_ERROR, "%s: VIDIOC_DQBUF failed, channel->fs_fd = %d, chnNum=%d\n",
		       "get_frame", fd, chn);
		return -1;
	}
	if (int64_t{buf.index} >= channel.total_bufs) {
		FS_LOG(VOV_LOG_ERROR, "%s: buf.index >= total_buf_nums \n", "get_frame");
		return -1;
	}
	channel.dqcount++;
	scratch->info.index = static_cast<int32_t>(buf.index);
	scratch->mode = static_cast<uint8_t>(buf.status & 0xff);
	scratch->mode_ext = static_cast<int16_t>(buf.status >> 16);
	scratch->info.size = static_cast<int32_t>(buf.length);
	scratch->line_reg = line_reg;
	scratch->info.timeStamp = buf.stamp_us - system_time_base_us();
	std::memcpy(reinterpret_cast<uint8_t *>(&scratch->priv) + kSequencePrivOffset,
	            &buf.sequence, sizeof buf.sequence);
	VBMFrame *frame = VBMGetFrameByIndex(chn, scratch->info.index);
	// The pool dump of the debug channel reads the counts while frames flow.
	if (frame)
		std::atomic_ref(frame->dqcount).fetch_add(1, std::memory_order_relaxed);
	else
		FS_LOG(VOV_LOG_ERROR, "%s: true frame is null \n", "get_frame");
	FS_LOG(VOV_LOG_VERBOSE, "get cluster:%d \n", scratch->info.index);
	return 0;
}

int release_Frame(VBMFrame *frame, void *user)
{
	if (frame->mode == 2)
		return 0;
	auto &dev = *static_cast<FrameSourceDev *>(user);
	FrameSourceChn &channel = dev.channels[frame->info.pool_idx];
	if (driver_queue(channel.fs_fd.load(), static_cast<uint32_t>(frame->info.index),
	                 frame->info.phyAddr, static_cast<uint32_t>(frame->info.size)) < 0) {
		FS_LOG(VOV_LOG_ERROR, "%s: VIDIOC_QBUF failed, poolid = %d index = %d\n",
		       "release_Frame", frame->info.pool_idx, frame->info.index);
		return -1;
	}
	channel.qcount++;
	FS_LOG(VOV_LOG_VERBOSE, "release cluster:%d \n", frame->info.index);
	std::atomic_ref(frame->qcount).fetch_add(1, std::memory_order_relaxed);
	return 0;
}

} // namespace vov::fs
