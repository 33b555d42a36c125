// The timed lookup: the frame of a channel's delay fifo nearest to a time stamp, waiting for a
// newer one when asked for a time still to come.
#include <chrono>
#include <cstring>

#include "src/vov/framesource/framesource.h"
#include "src/vov/framesource/framesource_pack.h"

namespace vov::fs {

namespace {

constexpr auto kTimedWait = std::chrono::seconds(5);

uint64_t stamp_of(const VBMFrame *frame)
{
	return static_cast<uint64_t>(frame->info.timeStamp);
}

enum class Search { found, too_small, too_large };

// Called under the mutex: the fifo frame nearest to TS, oldest first, a tie going to the later.
Search search(Fifo *fifo, uint64_t ts, VBMFrame *&found)
{
	// An answer needs a frame stamped before ts and a later one stamped at or after it; the walk
	// relies on the stamps rising from the head on.
	FifoNode *node = nullptr;
	void *item = nullptr;
	VBMFrame *previous = nullptr;
	for (fifo_head(fifo, &node, &item); node; fifo_node_next(fifo, &node, &item)) {
		VBMFrame *frame = *static_cast<VBMFrame **>(item);
		if (stamp_of(frame) < ts) {
			previous = frame;
			continue;
		}
		if (!previous)
			return Search::too_small;
		// With stamps 100 and 140, ts 115 compares 15 with 25 and takes the frame of 100, while ts
		// 120 compares 20 with 20 and takes the one of 140.
		found = ts - stamp_of(previous) < stamp_of(frame) - ts ? previous : frame;
		return Search::found;
	}
	// Reached when the stamps in the fifo all lie before ts, and for an empty fifo too.
	return Search::too_large;
}

void copy_out(const VBMFrame &frame, void *dst, FrameInfo *info)
{
	FrameInfo record = frame.info;
	if (is_nv12(record)) {
		// The caller's copy is packed; the pool frame keeps its own size.
		int64_t w = record.width, h = record.height;
		// The 64-bit w and h keep the product from overflowing before the division; 1920x1080
		// gives 3110400.
		record.size = static_cast<int32_t>(w * h * 3 / 2);
		if (dst)
			pack_nv12(frame.info, static_cast<uint8_t *>(dst), w * h * 3 / 2);
	} else if (dst && frame.info.size > 0) {
		std::memcpy(dst, frame.info.virAddr, static_cast<size_t>(frame.info.size));
	}
	if (info)
		*info = record;
}

} // namespace

} // namespace vov::fs

using namespace vov::fs;

extern "C" int VOV_FrameSource_GetTimedFrame(int chnNum, const uint64_t *ts, int block, void *dst,
                                             FrameInfo *info)
{
	FrameSourceChn *channel = channel_of("VOV_FrameSource_GetTimedFrame", chnNum);
	if (!channel)
		return -1;
	if (!ts) {
		FS_LOG(VOV_LOG_ERROR, "%s(): Parameter is wrong\n",
		       "VOV_FrameSource_GetTimedFrame");
		return -1;
	}
	// Held through search and copy: the data update takes frames out of the fifo under this mutex,
	// so the frame found stays in it while it is copied.
	std::unique_lock lock(channel->mutex);
	if (channel->max_delay == 0) {
		FS_LOG(VOV_LOG_ERROR, "%d(): should set fifo_frame_maxcnt first\n", __LINE__);
		return -1;
	}
	if (!channel->fifo) {
		FS_LOG(VOV_LOG_ERROR, "%d(): fifo frame is null\n", __LINE__);
		return -1;
	}
	for (;;) {
		VBMFrame *found = nullptr;
		Search result = search(channel->fifo, *ts, found);
		if (result == Search::found) {
			copy_out(*found, dst, info);
			return 0;
		}
		if (result == Search::too_small) {
			FifoNode *node = nullptr;
			void *item = nullptr;
			// The head exists here, since too_small is returned only after a frame was looked at.
			fifo_head(channel->fifo, &node, &item);
			FS_LOG(VOV_LOG_ERROR, "%d(): ts too small ts: %lld, fts: %lld\n", __LINE__,
			       static_cast<long long>(*ts),
			       static_cast<long long>(stamp_of(*static_cast<VBMFrame **>(item))));
			return -1;
		}
		FS_LOG(VOV_LOG_ERROR, "%d(): ts too large %lld\n", __LINE__,
		       static_cast<long long>(*ts));
		if (block == 0)
			return -2;
		// Both fields are set under the mutex that wake_timed_waiter is called under; it notifies
		// once a frame stamped later than timed_ts enters the fifo.
		channel->timed_waiting = 1;
		channel->timed_ts = *ts;
		auto deadline = std::chrono::steady_clock::now() + kTimedWait;
		std::cv_status woken = channel->timed_cond.wait_until(lock, deadline);
		channel->timed_waiting = 0;
		if (woken == std::cv_status::timeout) {
			FS_LOG(VOV_LOG_ERROR, "%d(): wait timed frame timeout %lld\n", __LINE__,
			       static_cast<long long>(*ts));
			return -1;
		}
		// The wait gave up the mutex, so the fifo is tested again before the loop searches it.
		if (!channel->fifo) {
			FS_LOG(VOV_LOG_ERROR, "%d(): fifo frame is null\n", __LINE__);
			return -1;
		}
	}
}
