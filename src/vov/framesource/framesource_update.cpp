// The data update of a frame-source group: one run per tick takes a frame from the channel's pool,
// passes it through the delay fifo and the NV12 post-processing, and hands it to the observers
// bound to the group's outputs. A frame that is not handed on goes back to the driver and the run
// says so.
#include <algorithm>
#include <vector>

#include "src/vov/framesource/framesource.h"
#include "src/vov/framesource/framesource_dumps.h"
#include "src/vov/framesource/framesource_ext.h"
#include "src/vov/framesource/framesource_nv12.h"
#include "src/vov/framesource/framesource_pack.h"
#include "src/vov/framesource/framesource_queue.h"
#include "src/vov/framesource/framesource_snapshot.h"

namespace vov::fs {

namespace {

// Gives a frame that no observer takes back to its producer, whose queue callback requeues it.
void give_back(VBMFrame *frame)
{
	VBMLockFrame(frame);
	VBMUnLockFrame(frame);
}

// A new frame of pool CHN, or null with the reason logged.
VBMFrame *fetch(int chn)
{
	VBMFrame *frame = nullptr;
	int ret = VBMGetFrame(chn, &frame);
	if (ret != 0) {
		FS_LOG(VOV_LOG_ERROR, "VBMGetFrame() error:%d, group->group_index = %d\n", ret,
		       chn);
		return nullptr;
	}
	// A copy outside reference counting: nothing to hand on or give back.
	if (frame->mode == 2)
		return nullptr;
	return frame;
}

// Called under the channel mutex with a frame that just entered the fifo.
void wake_timed_waiter(FrameSourceChn &channel, const VBMFrame *frame)
{
	if (channel.timed_waiting &&
	    channel.timed_ts < static_cast<uint64_t>(frame->info.timeStamp))
		channel.timed_cond.notify_all();
}

struct Taken {
	VBMFrame *frame = nullptr;
	// Nothing handed on this run, by design (a delay line filling up).
	bool parked = false;
};

// Delay line: a frame is handed on DELAY runs after it was taken.
Taken take_delayed(FrameSourceChn &channel, int chn, int n, int delay)
{
	if (n > delay) {
		// The delay was lowered: drain one kept frame per run.
		std::lock_guard lock(channel.mutex);
		VBMFrame *oldest = nullptr;
		if (fifo_get(channel.fifo, &oldest) < 0) {
			FS_LOG(VOV_LOG_ERROR, "fifo_get error:%d, group->group_index = %d\n", -1,
			       chn);
			return {};
		}
		return {oldest};
	}
	VBMFrame *frame = fetch(chn);
	if (!frame)
		return {};
	if (n == 0 && delay == 0)
		return {frame};
	VBMFrame *oldest = nullptr;
	int ret;
	{
		std::lock_guard lock(channel.mutex);
		ret = n == delay ? fifo_get(channel.fifo, &oldest) : 0;
		if (ret < 0) {
			FS_LOG(VOV_LOG_ERROR, "fifo_get error:%d, group->group_index = %d\n", ret,
			       chn);
		} else {
			ret = fifo_put(channel.fifo, &frame);
			if (ret < 0)
				FS_LOG(VOV_LOG_ERROR,
				       "fifo_put error:%d, group->group_index = %d\n", ret, chn);
			else
				wake_timed_waiter(channel, frame);
		}
	}
	if (ret < 0) {
		give_back(frame);
		if (oldest)
			give_back(oldest);
		return {};
	}
	return n == delay ? Taken{oldest} : Taken{nullptr, true};
}

// History: the fifo keeps the DELAY newest frames with a reference each; every frame goes on.
Taken take_kept(FrameSourceChn &channel, int chn, int n, int delay)
{
	VBMFrame *frame = fetch(chn);
	if (!frame)
		return {};
	std::vector<VBMFrame *> dropped;
	int ret = 0;
	{
		std::lock_guard lock(channel.mutex);
		// A history of none keeps nothing, the new frame included.
		int keep = delay > 0 ? delay - 1 : 0;
		while (n > keep) {
			VBMFrame *oldest = nullptr;
			ret = fifo_get(channel.fifo, &oldest);
			if (ret < 0) {
				FS_LOG(VOV_LOG_ERROR,
				       "fifo_get error:%d, group->group_index = %d\n", ret, chn);
				break;
			}
			dropped.push_back(oldest);
			n--;
		}
		if (ret >= 0 && delay > 0) {
			ret = fifo_put(channel.fifo, &frame);
			if (ret < 0) {
				FS_LOG(VOV_LOG_ERROR,
				       "fifo_put error:%d, group->group_index = %d\n", ret, chn);
			} else {
				VBMLockFrame(frame);
				wake_timed_waiter(channel, frame);
			}
		}
	}
	for (VBMFrame *oldest : dropped)
		VBMUnLockFrame(oldest);
	if (ret < 0) {
		give_back(frame);
		return {};
	}
	return {frame};
}

Taken take(FrameSourceChn &channel, int chn)
{
	int max_delay, delay, type;
	int n = 0;
	{
		std::lock_guard lock(channel.mutex);
		max_delay = channel.max_delay;
		delay = channel.delay;
		type = channel.fifo_type;
		if (max_delay > 0)
			n = fifo_num(channel.fifo);
	}
	if (max_delay <= 0)
		return {fetch(chn)};
	if (n < 0) {
		FS_LOG(VOV_LOG_ERROR, "fifo_num error:%d, group->group_index = %d\n", n, chn);
		return {};
	}
	// The fifo attributes admit a delay line (0) and a history (1) only.
	return type == 0 ? take_delayed(channel, chn, n, delay) : take_kept(channel, chn, n, delay);
}

void count_down_fps(FrameSourceDev &dev, VBMFrame &frame)
{
	frame.priv.i_fps_num = dev.fps_num;
	frame.priv.i_fps_den = dev.fps_den;
	int32_t left = dev.fps_countdown.load();
	while (left != 0 && !dev.fps_countdown.compare_exchange_weak(left, left - 1)) {
	}
	if (left != 0)
		frame.priv.fps_countdown = 0;
}

void post_process_nv12(FrameSourceDev &dev, FrameSourceChn &channel, int chn, VBMFrame &frame)
{
	Nv12Frame picture{static_cast<uint8_t *>(frame.info.virAddr), frame.info.width,
	                  frame.info.height};
	// The chroma plane and the rows below the picture exist only in a frame of the aligned
	// size.
	bool whole = picture.width > 0 && picture.height > 0 &&
	             nv12_span(picture.width, picture.height) <= frame.info.size;
	if (whole) {
		dump_for_debug(chn, frame);
		write_isp_snap(chn, frame);
		fill_filler_rows(picture);
		feed_extensions(dev, chn, frame);
	}
	int offx, offy;
	{
		std::lock_guard lock(channel.mutex);
		offx = channel.offx;
		offy = channel.offy;
	}
	if (whole && (offx || offy)) {
		FS_LOG(VOV_LOG_VERBOSE, "%s: offx=%d offy=%d\n", "move_frame", offx, offy);
		move_frame(picture, offx, offy);
	}
	count_down_fps(dev, frame);
}

// The frame to hand on after undistortion, or a parked run when FRAME is the first one held.
Taken undistort(FrameSourceChn &channel, VBMFrame *frame)
{
	VBMFrame *released = nullptr;
	Taken taken{frame};
	{
		std::lock_guard lock(channel.mutex);
		const FrameSourceUndistortDesc *desc = channel.undistort;
		if (channel.undistort_on == 1 && desc) {
			VBMFrame *held = channel.held_frame;
			channel.held_frame = frame;
			if (!held)
				return {nullptr, true};
			desc->fn(frame->info.virAddr, frame->info.width, held->info.virAddr,
			         desc->abc[1], desc->abc[2], desc->abc[0], frame->info.width,
			         frame->info.height, channel.undistort_param);
			taken.frame = held;
		} else {
			released = channel.held_frame;
			channel.held_frame = nullptr;
		}
	}
	if (released)
		give_back(released);
	return taken;
}

// One reference per observer, in the output slot that observer reads.
int hand_on(Group *group, VBMFrame *frame)
{
	Module *module = group->module;
	if (module->nr_observers <= 0) {
		give_back(frame);
		return -1;
	}
	for (const ModuleObserver &observer : module->observers) {
		if (!observer.module)
			continue;
		for (VBMFrame *&slot : group->outputs) {
			if (observer.frame == &slot) {
				slot = frame;
				VBMLockFrame(frame);
			}
		}
	}
	return 0;
}

} // namespace

int on_framesource_group_data_update(Group *group, VBMFrame *)
{
	FrameSourceDev *dev = framesource_dev();
	if (!dev)
		return -1;
	FS_LOG(VOV_LOG_VERBOSE, "[%s][%s] update\n", dev->device->name, group->module->name);
	int chn = group->group_index;
	FrameSourceChn &channel = dev->channels[chn];
	Taken taken = take(channel, chn);
	if (VBMFrame *frame = taken.frame) {
		call_back(channel, chn, frame);
		serve_snapshot(channel, chn, *frame);
		queue_frame(channel, *frame, QueueStage::as_taken);
		bool nv12 = is_nv12(frame->info);
		if (nv12)
			post_process_nv12(*dev, channel, chn, *frame);
		queue_frame(channel, *frame, QueueStage::post_processed);
		if (nv12)
			taken = undistort(channel, frame);
	}
	if (taken.parked) {
		std::fill(std::begin(group->outputs), std::end(group->outputs), nullptr);
		return 0;
	}
	if (!taken.frame)
		return -1;
	return hand_on(group, taken.frame);
}

} // namespace vov::fs
