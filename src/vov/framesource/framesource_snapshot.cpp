#include "src/vov/framesource/framesource_snapshot.h"

#include <cstring>

#include "src/vov/framesource/framesource_hooks.h"
#include "src/vov/framesource/framesource_nv12.h"

namespace vov::fs {

namespace {

// Codes of the snapshot formats.
constexpr int kSnapYuyv422 = 1;
constexpr int kSnapNv12 = 10;
constexpr int kSnapRgba = 15;

// Bytes FRAME must hold for a snapshot in FORMAT: 0 when the format gets no pixels.
int64_t snapshot_source_bytes(const VBMFrame &frame, int format)
{
	int w = frame.info.width;
	int h = frame.info.height;
	uint32_t pixfmt = static_cast<uint32_t>(frame.info.pixfmt);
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
		std::memcpy(dst, src, w * h);
		std::memcpy(dst + w * h, src + w * ((h + 15) / 16 * 16), w * h / 2);
	} else {
		std::memcpy(dst, src, w * h * 4);
	}
}

} // namespace

void call_back(FrameSourceChn &channel, int chn, VBMFrame *frame)
{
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
	channel.snap_cond.notify_all();
}

} // namespace vov::fs
