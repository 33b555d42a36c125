// The frame source's device and channel records, shared by its source files. The device lives in
// the private area of the media device "Framesource"; the global pointer is set while it exists.
#pragma once

#include <linux/videodev2.h>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <list>
#include <mutex>
#include <vector>

#include "platform/stoppable_thread.h"
#include "platform/video_records.h"
#include "src/vov/core/module/device_group.h"
#include "vov_alloc.h"
#include "vov_fifo.h"
#include "vov_framesource.h"
#include "vov_log.h"
#include "vov_vbm.h"

namespace vov::fs {

inline constexpr int kChannels = 5;
inline constexpr const char *kTag = "Framesource";

#define FS_LOG(level, ...) VOV_LOG((level), vov::fs::kTag, __VA_ARGS__)

enum ChannelState : int32_t { CLOSE = 0, OPEN = 1, RUN = 2 };

// States of a snapshot request.
enum SnapState : int32_t { kSnapRefused = -1, kSnapIdle = 0, kSnapAsked = 1, kSnapDone = 2 };

// The line-counter register could not be mapped; it is never tried again.
inline constexpr uintptr_t kLineRegFailed = UINTPTR_MAX;

struct FrameSourceDev;

// One node of the user frame queue. Its record is what the application is handed: in copy mode it
// describes the node's own pixels, in no-copy mode a pool frame the node holds a reference to.
struct QueueNode {
	FrameInfo info{};
	std::vector<uint8_t> pixels;
	// The pool frame's reference is still owed back (no-copy mode).
	bool holds_ref = false;
};

// Nodes move free -> filled (data update) -> in_use (GetFrame) -> free (ReleaseFrame); a splice
// moves a node without moving its record.
struct UserQueue {
	std::list<QueueNode> free_list;
	std::list<QueueNode> filled;
	std::list<QueueNode> in_use;
};

// The production state of an extension channel, allocated at enable.
struct ExtBuffers {
	// The attributes the channel was enabled with, which its pool's frames have.
	FrameSourceChnAttr attr{};
	int32_t count = 0;
	// The scaler's work area.
	std::vector<uint8_t> work;
	// Formats 15 and 35 of another size than the source are scaled here first; allocated once.
	VOVAlloc resize{};
	// Bytes of one frame of the channel's pool: nothing produced is said to be larger.
	int64_t pool_frame_bytes = 0;
	// A channel that cannot be produced is said so once per enable.
	bool skip_logged = false;
	// Under slots_mutex: a non-null slot holds a produced frame not yet given back, PRODUCED
	// the slots not yet taken by the channel's update, oldest first.
	std::vector<VBMFrame *> slots;
	std::deque<int32_t> produced;
};

struct FrameSourceChn {
	int32_t index = 0;
	// Read by the pool callbacks and the data update on other threads.
	std::atomic<int32_t> state{CLOSE};
	// The attributes the channel runs with: taken from SET_ATTR at enable and unchanged until
	// the disable, which tears down by them.
	FrameSourceChnAttr attr{};
	// The attributes the application set (under the mutex): a running channel's take effect at
	// its next enable.
	FrameSourceChnAttr set_attr{};
	plat::video::FrameChanFormat fmt{};
	v4l2_format pool_fmt{};
	uint32_t frame_size = 0;
	// Buffers of the running channel: nrVBs + max_delay as enabled.
	int64_t total_bufs = 0;
	plat::StoppableThread tick_thread;
	// Consumers give frames back (and so queue buffers) from any thread.
	std::atomic<int> fs_fd{0};
	Group *group = nullptr;
	// Guards the fifo, its attributes, the offsets, the user queue, the snapshot request and
	// the timed-frame waiter. Its condition variables wait on steady-clock deadlines, so a step
	// of the time of day neither stretches nor cuts a wait.
	std::mutex mutex;
	std::condition_variable timed_cond;
	// The user queue: DEPTH nodes (read without the mutex by GetFrameDepth).
	std::atomic<int32_t> depth{0};
	int32_t b_nocopy_depth = 0;
	UserQueue queue;
	std::condition_variable frame_cond;
	std::atomic<uint32_t> qcount{0};
	std::atomic<uint32_t> dqcount{0};
	int32_t offx = 0;
	int32_t offy = 0;
	// An extension channel's source channel: set by the application, read by the producer.
	std::atomic<int32_t> source{0};
	// Held while a frame is produced for this extension channel and while it is switched off.
	std::mutex ext_mutex;
	ExtBuffers ext;
	std::mutex slots_mutex;
	Fifo *fifo = nullptr;
	int32_t max_delay = 0;
	int32_t delay = 0;
	int32_t fifo_type = 0;
	uint64_t timed_ts = 0;
	int32_t timed_waiting = 0;
	// Channel 0's mapped line counter: 0 not yet mapped, kLineRegFailed when mapping failed.
	std::atomic<uintptr_t> line_reg{0};
	// Called under the mutex with every frame the data update takes.
	void (*callback)(int chnNum, VBMFrame *frame) = nullptr;
	// The snapshot request, under the mutex, served by the next frame: its pixels in SNAP_FMT
	// go to SNAP_BUF and its record to SNAP_INFO when given.
	int32_t snap_state = kSnapIdle;
	void *snap_buf = nullptr;
	int32_t snap_fmt = 0;
	// The size asked for: a frame of another size is refused, not written past the buffer.
	int32_t snap_width = 0;
	int32_t snap_height = 0;
	FrameInfo *snap_info = nullptr;
	std::condition_variable snap_cond;
	// Undistortion, under the mutex: the descriptor while switched on, and the frame held back
	// until the next one comes (outside the pool's queue, no reference counted).
	int32_t undistort_on = 0;
	const FrameSourceUndistortDesc *undistort = nullptr;
	int32_t undistort_param = 0;
	VBMFrame *held_frame = nullptr;
};

struct FrameSourceDev {
	Device *device = nullptr;
	std::atomic<uint32_t> fps_num{0};
	std::atomic<uint32_t> fps_den{0};
	std::atomic<int32_t> fps_countdown{0};
	std::atomic<int32_t> phys_running{0};
	int32_t usage = 0;
	FrameSourceChn channels[kChannels];
	// The NV12 scaling entry of extension channels, chosen at init.
	int (*nv12_scale)(const uint8_t *src, uint8_t *dst, int srcW, int srcH, int dstW, int dstH,
	                  uint8_t cropEnable, int cropOffset, int cropW, int cropH, int reserved,
	                  void *work) = nullptr;
	// The line counter's mapping, given back with the device.
	void *line_map = nullptr;
	int line_map_length = 0;
};

// The frame source, or null before FrameSourceInit and after FrameSourceExit.
FrameSourceDev *framesource_dev();
// The frame source for a call of FUNC: null, with the refusal logged, when there is none.
FrameSourceDev *device_for(const char *func);
// The same, logged with the caller's source LINE.
FrameSourceDev *device_at(const char *func, int line);
// The same, after refusing with its message a channel number CHN outside 0..4.
FrameSourceDev *device_for(const char *func, int chn);
// The channel CHN of the frame source, or null with the refusal logged.
FrameSourceChn *channel_of(const char *func, int chn);

inline bool valid_channel(int chn)
{
	return chn >= 0 && chn < kChannels;
}

// The pool callbacks of a physical channel; USER is the FrameSourceDev.
int get_frame(VBMFrame *scratch, void *user);
int release_Frame(VBMFrame *frame, void *user);

// Creates CHANNEL's pool of FRAMES frames with the producer callbacks IFACE; -1 logged.
int create_channel_pool(FrameSourceDev &dev, FrameSourceChn &channel, int64_t frames,
                        VBMInterface iface);

// Starts and stops the tick thread of a physical channel.
int start_tick_thread(FrameSourceChn &channel);
void stop_tick_thread(FrameSourceChn &channel);

int on_framesource_group_data_update(Group *group, VBMFrame *token);

// The token a channel's group is posted for each frame; its content is never read.
VBMFrame *tick_token();

} // namespace vov::fs
