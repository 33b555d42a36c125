/*
 * Hands a running channel's frame to a caller that waits for it, and runs the application's
 * per-frame callback. VOV_FrameSource_SnapFrame posts a request in the channel and sleeps;
 * serve_snapshot, given a frame, copies the pixels into the caller's buffer and reports the
 * outcome through the request state. The state goes from idle to asked, then to done or refused,
 * and the requester alone sets it back to idle. The channel's mutex guards these fields, and one
 * condition variable serves both sides.
 */
#include "src/vov/framesource/framesource_snapshot.h"

#include <cerrno>
#include <chrono>
#include <cstring>

#include "src/vov/framesource/framesource_hooks.h"
#include "src/vov/framesource/framesource_nv12.h"
#include "src/vov/framesource/framesource_pack.h"

namespace vov::fs {

namespace {

// Codes of the snapshot formats.
constexpr int kSnapYuyv422 = 1;
constexpr int kSnapNv12 = 10;
constexpr int kSnapRgba = 15;

constexpr auto kSnapWait = std::chrono::seconds(3);

// Bytes FRAME must hold for a snapshot in FORMAT: 0 when the format gets no pixels.
int64_t snapshot_source_bytes(const VBMFrame &frame, int format)
{
	int w = frame.info.width;
	int h = frame.info.height;
	uint32_t pixfmt = static_cast<uint32_t>(frame.info.pixfmt);
	// The channel attribute names NV12 by code 10, but the frame record carries its FourCC, hence
	// the two different comparisons. The whole aligned span is required: 3133440 bytes at 1920 x
	// 1080.
	if (pixfmt == plat::video::kFourccNv12 && (format == kSnapYuyv422 || format == kSnapNv12))
		return nv12_span(w, h);
	if (frame.info.pixfmt == kSnapRgba && format == kSnapRgba)
		return int64_t{w} * h * 4;
	return 0;
}

void copy_snapshot(const VBMFrame &frame, int format, uint8_t *dst)
{
	const auto *src = static_cast<const uint8_t *>(frame.info.virAddr);
	size_t w = static_cast<size_t>(frame.info.width);
	size_t h = static_cast<size_t>(frame.info.height);
	if (format == kSnapYuyv422) {
		nv12_to_yuyv422(src, dst, frame.info.width, frame.info.height);
	} else if (format == kSnapNv12) {
		// The packed picture leaves out the alignment rows, so the caller's buffer needs 3110400
		// bytes at 1920 x 1080, less than the source span.
		pack_nv12(frame.info, dst, int64_t{frame.info.width} * frame.info.height * 3 / 2);
	} else {
		std::memcpy(dst, src, w * h * 4);
	}
}

} // namespace

void call_back(FrameSourceChn &channel, int chn, VBMFrame *frame)
{
	// The callback runs with the mutex held, so another thread replacing it waits until a running
	// call has ended. A slow callback also holds up the channel's queue and snapshots.
	std::lock_guard lock(channel.mutex);
	if (channel.callback)
		channel.callback(chn, frame);
}

void serve_snapshot(FrameSourceChn &channel, int chn, const VBMFrame &frame)
{
	std::lock_guard lock(channel.mutex);
	if (channel.snap_state != kSnapAsked)
		return;
	const FrameInfo &info = frame.info;
	int64_t bytes = snapshot_source_bytes(frame, channel.snap_fmt);
	// Checked against the frame itself, since the request was compared only with the channel's
	// attributes. A frame too small for its format is refused here too, with the same message.
	if (info.width != channel.snap_width || info.height != channel.snap_height ||
	    bytes > info.size) {
		FS_LOG(VOV_LOG_ERROR, "%s(%d): channel %d resolution %dx%d not equal to %dx%d\n",
		       "on_framesource_group_data_update", __LINE__, chn, info.width, info.height,
		       channel.snap_width, channel.snap_height);
		channel.snap_state = kSnapRefused;
	} else {
		if (bytes > 0)
			copy_snapshot(frame, channel.snap_fmt,
			              static_cast<uint8_t *>(channel.snap_buf));
		if (channel.snap_info)
			*channel.snap_info = info;
		channel.snap_state = kSnapDone;
	}
	// All waiters are woken because the requester and callers waiting for their turn sleep on the
	// same condition; each checks its own predicate.
	channel.snap_cond.notify_all();
}

} // namespace vov::fs

using namespace vov::fs;

extern "C" int VOV_FrameSource_SnapFrame(int chnNum, int pixFmt, int width, int height,
                                         void *framedata, FrameInfo *info)
{
	const char *func = "VOV_FrameSource_SnapFrame";
	if (!valid_channel(chnNum)) {
		FS_LOG(VOV_LOG_ERROR, "%s(%d): Invalid chnNum %d\n", func, __LINE__, chnNum);
		return -1;
	}
	if (!framedata) {
		FS_LOG(VOV_LOG_ERROR, "%s(%d): param framedata %p\n", func, __LINE__, framedata);
		return -1;
	}
	FrameSourceDev *dev = device_for(func);
	if (!dev)
		return -1;
	FrameSourceChn &channel = dev->channels[chnNum];
	if (channel.state != RUN) {
		FS_LOG(VOV_LOG_ERROR, "%s(%d): channel %d should run first\n", func, __LINE__,
		       chnNum);
		return -1;
	}
	const FrameSourceChnAttr &attr = channel.attr;
	if (width != attr.picWidth || height != attr.picHeight) {
		FS_LOG(VOV_LOG_ERROR, "%s(%d): channel %d resolution %dx%d not equal to %dx%d\n",
		       func, __LINE__, chnNum, attr.picWidth, attr.picHeight, width, height);
		return -1;
	}
	// The format must be the channel's own, except that an NV12 channel also delivers YUYV,
	// converted during the copy.
	if (pixFmt != attr.pixFmt && !(pixFmt == kSnapYuyv422 && attr.pixFmt == kSnapNv12)) {
		FS_LOG(VOV_LOG_ERROR, "%s(%d): channel %d pixFmt:%d not equal to param fmt:%d\n",
		       func, __LINE__, chnNum, attr.pixFmt, pixFmt);
		return -1;
	}
	// One deadline covers both waits: a caller that queues 2 seconds for its turn has 1 second
	// left for its frame.
	auto deadline = std::chrono::steady_clock::now() + kSnapWait;
	std::unique_lock lock(channel.mutex);
	// One request at a time: a second caller waits until the first one's frame is served.
	bool mine = channel.snap_cond.wait_until(lock, deadline,
	                                         [&] { return channel.snap_state == kSnapIdle; });
	bool served = false;
	if (mine) {
		channel.snap_state = kSnapAsked;
		channel.snap_buf = framedata;
		channel.snap_fmt = pixFmt;
		channel.snap_width = width;
		channel.snap_height = height;
		channel.snap_info = info;
		served = channel.snap_cond.wait_until(
		        lock, deadline, [&] { return channel.snap_state != kSnapAsked; });
	}
	if (!served)
		FS_LOG(VOV_LOG_ERROR, "%s(%d): wait timed frame timeout %d\n", func, __LINE__,
		       ETIMEDOUT);
	// The pending request belongs to another caller, so its fields must stay as they are.
	if (!mine)
		return -1;
	// Read before the state is reset below; a refused request was served too, but fails.
	int ret = served && channel.snap_state == kSnapDone ? 0 : -1;
	// Served or not, the request ends here: no later frame writes into the caller's buffer.
	channel.snap_state = kSnapIdle;
	channel.snap_buf = nullptr;
	channel.snap_info = nullptr;
	// Lets the next caller waiting for the idle state post its request.
	channel.snap_cond.notify_all();
	return ret;
}
