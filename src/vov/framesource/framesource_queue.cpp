// The user frame queue: the application takes the frames a channel hands on from a queue of
// configurable depth, as copies or (no-copy mode) as references to the pool's frames.
#include "src/vov/framesource/framesource_queue.h"

#include <chrono>
#include <new>

#include "src/vov/framesource/framesource_format.h"
#include "src/vov/framesource/framesource_pack.h"

namespace vov::fs {

namespace {

constexpr auto kFrameWait = std::chrono::seconds(2);

// Drops the pool reference a no-copy node holds. Clearing the flag makes a second call harmless,
// so a node can pass through here on every path that retires it; copy nodes pass through
// unchanged.
void give_back(QueueNode &node)
{
	if (node.holds_ref)
		VBMUnlockFrameByVaddr(reinterpret_cast<uintptr_t>(node.info.virAddr));
	node.holds_ref = false;
}

// Copy-mode record: the node's own pixels.
void fill_copy(QueueNode &node, const FrameInfo &info)
{
	// Read before the frame's record overwrites it, because formats that are not packed keep the
	// node's own size.
	int32_t own_size = node.info.size;
	node.info = info;
	// The record now describes the node's buffer, so the pool frame's addresses must not stay in
	// it.
	node.info.phyAddr = 0;
	node.info.virAddr = node.pixels.data();
	int64_t written =
	        pack_for_queue(info, node.pixels.data(), static_cast<int64_t>(node.pixels.size()));
	bool packed = is_nv12(info) || info.pixfmt == kPixFmtRgba || info.pixfmt == kPixFmtHsv;
	node.info.size = packed ? static_cast<int32_t>(written) : own_size;
}

// Called under the mutex: N nodes on the free list, each with a zeroed buffer of frame_size bytes
// in copy mode. False, with nothing allocated, when memory runs out.
bool make_nodes(FrameSourceChn &channel, int64_t n, bool nocopy, const char *func)
{
	// Built in a local list, so a failure halfway frees the nodes made so far and leaves the
	// channel's lists untouched.
	std::list<QueueNode> nodes;
	for (int64_t i = 0; i < n; i++) {
		QueueNode *node = nullptr;
		try {
			node = &nodes.emplace_back();
		} catch (const std::bad_alloc &) {
			FS_LOG(VOV_LOG_ERROR, "%s(): list calloc error !\n", func);
			return false;
		}
		if (nocopy)
			continue;
		try {
			node->pixels.assign(channel.frame_size, 0);
		} catch (const std::bad_alloc &) {
			FS_LOG(VOV_LOG_ERROR, "calloc frame error\n");
			return false;
		}
		// This pointer stays good for the node's life: splicing moves list nodes without moving
		// their contents, and the buffer is not resized while the node is in use.
		node->info.virAddr = node->pixels.data();
		node->info.size = static_cast<int32_t>(channel.frame_size);
	}
	channel.queue.free_list.splice(channel.queue.free_list.end(), nodes);
	return true;
}

void free_nodes(FrameSourceChn &channel)
{
	UserQueue &queue = channel.queue;
	// Nodes in use are freed too, so a FrameInfo pointer the application still holds from
	// VOV_FrameSource_GetFrame is invalid afterwards.
	for (std::list<QueueNode> *list : {&queue.free_list, &queue.filled, &queue.in_use}) {
		for (QueueNode &node : *list)
			give_back(node);
		list->clear();
	}
}

} // namespace

void queue_frame(FrameSourceChn &channel, const VBMFrame &frame, QueueStage stage)
{
	std::lock_guard lock(channel.mutex);
	if (channel.depth <= 0)
		return;
	bool nocopy = channel.b_nocopy_depth != 0;
	// Exactly one stage suits each mode: copy mode accepts as_taken and no-copy mode
	// post_processed, so a frame offered at both stages is queued once.
	if (nocopy != (stage == QueueStage::post_processed))
		return;
	UserQueue &queue = channel.queue;
	std::list<QueueNode> *from = &queue.free_list;
	// A copy overwrites the oldest unread frame; a reference is never taken from its reader.
	if (from->empty() && !nocopy)
		from = &queue.filled;
	// In no-copy mode with every node filled or taken, the new frame is skipped; in copy mode this
	// happens only when the application has taken every node.
	if (from->empty())
		return;
	QueueNode &node = from->front();
	if (nocopy) {
		// The reference is taken before the node changes, so on failure the node stays on the free
		// list and the frame is not queued.
		if (VBMLockFrameByVaddr(reinterpret_cast<uintptr_t>(frame.info.virAddr)) != 0)
			return;
		node.info = frame.info;
		node.holds_ref = true;
	} else {
		fill_copy(node, frame.info);
	}
	// Appending keeps the filled list oldest first. When the node came from the filled list
	// itself, the splice just moves it from front to back with its new picture.
	queue.filled.splice(queue.filled.end(), *from, from->begin());
	channel.frame_cond.notify_all();
}

void reset_queue(FrameSourceChn &channel)
{
	// The references go back before the mode is cleared, and all of it under one lock, so
	// queue_frame never sees a depth without nodes.
	std::lock_guard lock(channel.mutex);
	free_nodes(channel);
	channel.depth = 0;
	channel.b_nocopy_depth = 0;
}

void return_queued_frames(FrameSourceChn &channel)
{
	std::lock_guard lock(channel.mutex);
	UserQueue &queue = channel.queue;
	// The nodes themselves are kept and the depth stays, so the queue goes on working once frames
	// arrive again. Unread copies are discarded as well.
	for (QueueNode &node : queue.filled)
		give_back(node);
	queue.free_list.splice(queue.free_list.end(), queue.filled);
}

} // namespace vov::fs

using namespace vov::fs;

// Creates the queue when the depth goes from 0 to a positive value and frees it when it returns to
// 0. A positive depth on an existing queue changes nothing and still returns 0, so going from 3 to
// 5 needs a call with 0 in between.
extern "C" int VOV_FrameSource_SetFrameDepth(int chnNum, int depth)
{
	const char *func = "VOV_FrameSource_SetFrameDepth";
	FrameSourceChn *channel = channel_of(func, chnNum);
	if (!channel)
		return -1;
	if (depth > 0 && channel->state != RUN) {
		FS_LOG(VOV_LOG_ERROR,
		       "%s(): Please use VOV_FrameSource_EnableChn first when depth(%d) > 0 \n",
		       func, depth);
		return -1;
	}
	std::lock_guard lock(channel->mutex);
	if (depth > 0 && channel->depth == 0) {
		// No-copy mode holds at most every pool frame, whatever was asked.
		bool nocopy = channel->b_nocopy_depth != 0;
		// With nrVBs 2, asking for 5 or for 1 gives 2 nodes in no-copy mode.
		int64_t n = nocopy ? channel->attr.nrVBs : depth;
		if (n <= 0)
			return 0;
		if (!make_nodes(*channel, n, nocopy, func))
			return -1;
		channel->depth = static_cast<int32_t>(n);
	} else if (depth == 0 && channel->depth > 0) {
		channel->depth = 0;
		free_nodes(*channel);
		// Wakes callers waiting in VOV_FrameSource_GetFrame, which see the depth of 0 and fail at
		// once instead of waiting out the timeout.
		channel->frame_cond.notify_all();
	}
	return 0;
}

extern "C" int VOV_FrameSource_GetFrameDepth(int chnNum, int *depth)
{
	FrameSourceChn *channel = channel_of("VOV_FrameSource_GetFrameDepth", chnNum);
	if (!channel || !depth)
		return -1;
	*depth = channel->depth;
	return 0;
}

extern "C" int VOV_FrameSource_SetFrameDepthCopyType(int chnNum, int nocopy)
{
	const char *func = "VOV_FrameSource_SetFrameDepthCopyType";
	FrameSourceChn *channel = channel_of(func, chnNum);
	if (!channel)
		return -1;
	std::lock_guard lock(channel->mutex);
	int depth = channel->depth;
	// The mode can change only while there is no queue, because nodes are built for one mode: copy
	// nodes own a buffer, no-copy nodes have none.
	if (depth == 0) {
		channel->b_nocopy_depth = nocopy != 0;
		return 0;
	}
	if (nocopy)
		FS_LOG(VOV_LOG_ERROR,
		       "%s(): Please use before VOV_FrameSource_SetFrameDepth(%d,%d) when "
		       "b_nocopy_depth(%d) != 0\n",
		       func, chnNum, depth, nocopy);
	else
		FS_LOG(VOV_LOG_ERROR,
		       "%s(): Please use after VOV_FrameSource_SetFrameDepth(%d, 0) when "
		       "b_nocopy_depth == 0\n",
		       func, chnNum);
	return -1;
}

extern "C" int VOV_FrameSource_GetFrame(int chnNum, FrameInfo **frame)
{
	const char *func = "VOV_FrameSource_GetFrame";
	FrameSourceChn *channel = channel_of(func, chnNum);
	if (!channel)
		return -1;
	if (!frame) {
		FS_LOG(VOV_LOG_ERROR, "%s(): cannot get frame !\n", func);
		return -1;
	}
	std::unique_lock lock(channel->mutex);
	UserQueue &queue = channel->queue;
	auto deadline = std::chrono::steady_clock::now() + kFrameWait;
	// The predicate covers spurious wakeups and frames another caller took first. The mutex is
	// released during the wait, so frames can be queued meanwhile.
	channel->frame_cond.wait_until(
	        lock, deadline, [&] { return !queue.filled.empty() || channel->depth <= 0; });
	if (channel->depth <= 0 || queue.filled.empty()) {
		FS_LOG(VOV_LOG_ERROR, "%s(): cannot get frame !\n", func);
		return -1;
	}
	// The oldest frame moves to the in-use list, where queue_frame does not look, so its record
	// and pixels are not overwritten until it is released.
	queue.in_use.splice(queue.in_use.end(), queue.filled, queue.filled.begin());
	*frame = &queue.in_use.back().info;
	return 0;
}

extern "C" int VOV_FrameSource_ReleaseFrame(int chnNum, FrameInfo *frame)
{
	FrameSourceChn *channel = channel_of("VOV_FrameSource_ReleaseFrame", chnNum);
	if (!channel)
		return -1;
	std::lock_guard lock(channel->mutex);
	UserQueue &queue = channel->queue;
	// The node is found by the address of its record, so the caller must pass the very pointer it
	// was given; a copy of the record matches nothing. An unknown or already released pointer is
	// ignored and still returns 0.
	for (auto node = queue.in_use.begin(); node != queue.in_use.end(); ++node) {
		if (&node->info != frame)
			continue;
		give_back(*node);
		queue.free_list.splice(queue.free_list.end(), queue.in_use, node);
		break;
	}
	return 0;
}
