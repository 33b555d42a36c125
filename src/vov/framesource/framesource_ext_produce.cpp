// Production of extension channels' frames inside their source channel's data update: a slot of
// the extension channel's pool is filled from the source frame by the channel's format, and the
// channel's group is ticked to take it.
#include <algorithm>
#include <cstdio>

// The IPU's request names first: the frame source's records bring the kernel's video header, whose
// macros of the same names would break them.
#include "src/vov/osd/ipu.h"

#include "src/vov/framesource/framesource_ext.h"
#include "src/vov/framesource/framesource_format.h"
#include "src/vov/framesource/framesource_hooks.h"
#include "src/vov/video/scale/nv12_scale.h"

namespace vov::fs {

namespace {

constexpr int kFirstFed = 3;
constexpr int kPixFmtYuyv = 1;
constexpr int kBox4MaxStep = 255;

int64_t produce_align16(int64_t value)
{
	return (value + 15) / 16 * 16;
}

uint8_t *pixels(const VBMFrame &frame)
{
	return static_cast<uint8_t *>(frame.info.virAddr);
}

// Why a channel of EXT cannot be made from a W x H source frame, or null when it can.
const char *unusable(const ExtBuffers &ext, int w, int h)
{
	const FrameSourceChnAttr &attr = ext.attr;
	if (attr.picWidth <= 0 || attr.picHeight <= 0 || w <= 0 || h <= 0)
		return "empty picture";
	bool resized = (attr.pixFmt == kPixFmtRgba || attr.pixFmt == kPixFmtHsv) &&
	               (attr.picWidth != w || attr.picHeight != h);
	const FrameSourceCrop &crop = attr.crop;
	if (resized && crop.enable &&
	    (crop.left < 0 || crop.top < 0 || crop.width <= 0 || crop.height <= 0 ||
	     int64_t{crop.top} + produce_align16(crop.height) > produce_align16(h) ||
	     int64_t{crop.left} + crop.width > w))
		return "crop outside the source";
	bool boxed = attr.pixFmt != kPixFmtYuyv && attr.pixFmt != kPixFmtRgba &&
	             attr.pixFmt != kPixFmtHsv;
	if (boxed && (int64_t{w} * 16 / attr.picWidth > kBox4MaxStep ||
	              int64_t{h} * 16 / attr.picHeight > kBox4MaxStep))
		return "scaling steps beyond 8 bits";
	if (boxed &&
	    int64_t{attr.picWidth} * produce_align16(attr.picHeight) * 3 / 2 > ext.pool_frame_bytes)
		return "NV12 larger than the pool's frames";
	return nullptr;
}

// Formats 15 and 35 through the IPU, scaled first into the resize memory when the sizes differ.
// False when no picture was made: without its memory or with the unit failing.
bool convert_on_ipu(FrameSourceDev &dev, FrameSourceChn &ext_chn, const VBMFrame &src,
                    VBMFrame &dst)
{
	const FrameSourceChnAttr &attr = ext_chn.ext.attr;
	auto run = attr.pixFmt == kPixFmtHsv ? osd::ipu_nv12_to_fmt27 : osd::ipu_nv12_to_fmt1;
	int w = src.info.width, h = src.info.height;
	int dw = dst.info.width, dh = dst.info.height;
	if (dw == w && dh == h)
		return run(src.info.phyAddr, dst.info.phyAddr, w,
		           static_cast<int>(produce_align16(h))) == 0;
	ExtBuffers &ext = ext_chn.ext;
	if (!ext.resize.vaddr &&
	    VOV_Alloc(&ext.resize, static_cast<int>(dw * produce_align16(dh) * 3 / 2),
	              "vov_framesource") != 0)
		return false;
	const FrameSourceCrop &crop = attr.crop;
	// An odd left edge would start the chroma rows on a V byte.
	int left = crop.left & ~1;
	dev.nv12_scale(pixels(src), reinterpret_cast<uint8_t *>(ext.resize.vaddr), w,
	               static_cast<int>(produce_align16(h)), dw,
	               static_cast<int>(produce_align16(dh)), crop.enable != 0, crop.top * w + left,
	               crop.width, static_cast<int>(produce_align16(crop.height)), 0,
	               ext.work.data());
	return run(ext.resize.paddr, dst.info.phyAddr, dw, static_cast<int>(produce_align16(dh))) ==
	       0;
}

// False when DST holds no picture to hand on.
bool convert(FrameSourceDev &dev, FrameSourceChn &ext_chn, const VBMFrame &src, VBMFrame &dst)
{
	int w = src.info.width, h = src.info.height;
	int dw = dst.info.width, dh = dst.info.height;
	switch (ext_chn.ext.attr.pixFmt) {
	case kPixFmtYuyv:
		if (dw == w && dh == h)
			nv12_to_yuyv422(pixels(src), pixels(dst), w, h);
		else
			std::printf("err: extfs yuyv422 resolution should be same to source");
		break;
	case kPixFmtRgba:
	case kPixFmtHsv:
		return convert_on_ipu(dev, ext_chn, src, dst);
	default:
		vov::video::nv12_downscale_box4(
		        pixels(src), pixels(dst), pixels(src) + produce_align16(h) * w,
		        pixels(dst) + produce_align16(dh) * dw, static_cast<uint16_t>(w),
		        static_cast<uint16_t>(h), static_cast<uint16_t>(dw),
		        static_cast<uint16_t>(dh), static_cast<uint8_t>(w * 16 / dw),
		        static_cast<uint8_t>(h * 16 / dh), dh % 16 != 0);
		break;
	}
	return true;
}

// Called with the channel's ext_mutex held.
void produce(FrameSourceDev &dev, FrameSourceChn &ext_chn, const VBMFrame &src)
{
	int chn = ext_chn.index;
	ExtBuffers &ext = ext_chn.ext;
	const FrameSourceChnAttr &attr = ext.attr;
	if (const char *why = unusable(ext, src.info.width, src.info.height)) {
		if (!ext.skip_logged)
			FS_LOG(VOV_LOG_ERROR, "%s(): chn %d is not made: %s\n", "feed_extensions",
			       chn, why);
		ext.skip_logged = true;
		return;
	}
	int32_t k = -1;
	{
		std::lock_guard lock(ext_chn.slots_mutex);
		auto empty = std::find(ext.slots.begin(), ext.slots.end(), nullptr);
		if (empty != ext.slots.end())
			k = static_cast<int32_t>(empty - ext.slots.begin());
	}
	VBMFrame *dst = k >= 0 ? VBMGetPoolFrame(chn, k) : nullptr;
	if (!dst)
		return;
	// The slot stays free: what it holds is no picture of this frame.
	if (!convert(dev, ext_chn, src, *dst)) {
		FS_LOG(VOV_LOG_ERROR, "%s(): chn %d frame not converted\n", "feed_extensions", chn);
		return;
	}
	dst->info.index = k;
	dst->info.timeStamp = src.info.timeStamp;
	int64_t size =
	        table_frame_size(attr.pixFmt, attr.picWidth, produce_align16(attr.picHeight));
	dst->info.size = static_cast<int32_t>(std::min(size, ext.pool_frame_bytes));
	{
		std::lock_guard lock(ext_chn.slots_mutex);
		ext.slots[static_cast<size_t>(k)] = dst;
		ext.produced.push_back(k);
	}
	Module *module = ext_chn.group->module;
	VBMFrame *token = tick_token();
	module->update(module, &token);
}

} // namespace

void feed_extensions(FrameSourceDev &dev, int chn, const VBMFrame &frame)
{
	for (int e = kFirstFed; e < kChannels; e++) {
		FrameSourceChn &ext_chn = dev.channels[e];
		if (ext_chn.source != chn || ext_chn.state != RUN ||
		    ext_chn.attr.type != FS_EXT_CHANNEL)
			continue;
		std::lock_guard lock(ext_chn.ext_mutex);
		if (ext_chn.state == RUN && ext_chn.attr.type == FS_EXT_CHANNEL)
			produce(dev, ext_chn, frame);
	}
}

} // namespace vov::fs
