// Scaling and cropping an arriving frame to a channel's size: into the slice of the channel's
// scaling block that belongs to the frame's own source record, or into the arriving frame itself.
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <limits>

#include "src/vov/video/common/video_common.h"
#include "src/vov/video/encoder/encoder_channel.h"
#include "src/vov/video/encoder/encoder_resize.h"
#include "src/vov/video/scale/nv12_scale.h"
#include "vov_system_util.h"

namespace vov::encoder {

namespace {

constexpr uint64_t kSliceAlign = 256;

uint64_t resize_align16(uint64_t value)
{
	// Rounds up to a multiple of 16: 1080 becomes 1088, 1920 stays.
	return (value + 15) & ~uint64_t{15};
}

uint64_t even_up(uint64_t value)
{
	return (value + 1) & ~uint64_t{1};
}

bool is_scaled_codec(const EncChannel *chn)
{
	// The top byte of the profile picks the codec; for types other than these three the frame is
	// passed on unscaled.
	uint32_t type = chn->rate.picture().eProfile >> 24;
	return type == 0 || type == 1 || type == 4;
}

// The crop window inside the source's aligned planes, or false (said once) when it is not.
bool crop_window(EncChannel *chn, const VBMFrame &frame, EncResizePlan *plan)
{
	const EncCrop &crop = chn->rate.picture().crop;
	plan->cropEnable = crop.enable;
	if (!crop.enable)
		return true;
	// NV12 keeps one U/V pair for two columns, so the window must start on an even one. A left of
	// 101 and a width of 639 become 100 and 640.
	uint64_t left = crop.left & ~uint32_t{1};
	uint64_t width = even_up(crop.width);
	uint64_t height = even_up(crop.height);
	uint64_t fw = resize_align16(uint32_t(frame.info.width));
	uint64_t fh = resize_align16(uint32_t(frame.info.height));
	// Measured against the aligned planes, so on a 1080-row frame a window may reach row 1088. The
	// sums are 64-bit and cannot wrap.
	bool inside = width && height && left + width <= fw && crop.top + height <= fh;
	if (!chn->cropLogged && (!inside || crop.left != left))
		ENC_LOG(VOV_LOG_ERROR, "Channel%d crop %u,%u %ux%u %s the %dx%d frame\n",
		        chn->index.load(), crop.left, crop.top, crop.width, crop.height,
		        inside ? "starts on an odd column of" : "lies outside", frame.info.width,
		        frame.info.height);
	// One flag serves both messages, but only a window outside the frame makes the channel skip;
	// an odd left is rounded and used.
	chn->cropLogged = chn->cropLogged || !inside || crop.left != left;
	if (!inside)
		return false;
	// Byte offset into the luma plane, whose stride is the aligned width: top 100 and left 200 in
	// a 1920-wide frame give 192200.
	plan->cropOffset = fw * crop.top + left;
	plan->cropW = width;
	plan->cropH = height;
	return true;
}

// The work buffer only grows. It is shared by all scaling on the channel, so two frames of one
// channel must not be scaled at once.
bool make_work(EncChannel *chn, uint64_t fw, uint64_t fh, uint64_t w16, uint64_t h16)
{
	uint64_t bytes = (5 * std::max(fw, w16) + 6 * std::max(fh, h16) + 2592) * 2;
	bytes = std::max<uint64_t>(bytes, vov::video::nv12_scale_work_bytes(int(w16), int(h16)));
	if (chn->resize_tmp_buf && chn->resizeTmpBytes >= bytes)
		return true;
	void *work =
	        bytes <= std::numeric_limits<size_t>::max() ? std::malloc(size_t(bytes)) : nullptr;
	if (!work) {
		ENC_LOG(VOV_LOG_ERROR, "malloc resize_tmp_buf failed:%s\n", std::strerror(errno));
		return false;
	}
	// The old buffer goes only once the new one exists, so a failed allocation leaves the channel
	// with a usable pointer and its matching size.
	std::free(chn->resize_tmp_buf);
	chn->resize_tmp_buf = static_cast<uint8_t *>(work);
	chn->resizeTmpBytes = bytes;
	return true;
}

// One slice per source record, each the channel's aligned picture rounded up to 256 bytes.
bool make_block(EncChannel *chn, uint64_t w16, uint64_t h16)
{
	// Made once and never resized, which holds because the picture attribute stays fixed after
	// creation.
	if (chn->resize_block)
		return true;
	// A 176x144 picture takes 38016 bytes and gets a slice of 38144, so that each slice starts on
	// the block's alignment.
	uint64_t slice = (w16 * h16 * 3 / 2 + kSliceAlign - 1) & ~(kSliceAlign - 1);
	uint64_t bytes = slice * chn->srcFrameCnt;
	// The allocator takes an int, so a larger total fails here, as does a channel with no source
	// records.
	uintptr_t block = bytes && bytes <= uint64_t(std::numeric_limits<int>::max())
	                          ? video_vbm_malloc(int(bytes), int(kSliceAlign))
	                          : 0;
	if (!block) {
		ENC_LOG(VOV_LOG_ERROR, "video_vbm_malloc resize_buf failed\n");
		return false;
	}
	chn->resize_block = block;
	chn->resizeSlice = uint32_t(slice);
	for (uint32_t i = 0; i < chn->srcFrameCnt; i++) {
		EncFrameState &state = chn->frameStates[i];
		state.slice = reinterpret_cast<uint8_t *>(block) + uint64_t{i} * slice;
		state.slicePhys = video_virt_to_phys(state.slice);
	}
	return true;
}

} // namespace

EncResizeResult enc_resize_prepare(EncChannel *chn, const VBMFrame &frame, EncResizePlan *plan)
{
	*plan = EncResizePlan{};
	const EncAttr &enc = chn->rate.picture();
	// A frame already of the channel's size leaves before the crop window is looked at.
	if (!is_scaled_codec(chn) ||
	    (frame.info.width == enc.uWidth && frame.info.height == enc.uHeight))
		return ENC_RESIZE_NONE;
	uint64_t fw = resize_align16(uint32_t(frame.info.width));
	uint64_t fh = resize_align16(uint32_t(frame.info.height));
	uint64_t w16 = resize_align16(enc.uWidth);
	uint64_t h16 = resize_align16(enc.uHeight);
	// Comes before the buffers, so a skipped frame allocates nothing.
	if (!crop_window(chn, frame, plan))
		return ENC_RESIZE_SKIP;
	// Both aligned sides must fit: 1920x1080 to 1280x720 can go in place, to 1280x1280 cannot. The
	// choice is kept in the plan, so a later change of resizeMode cannot split prepare from apply.
	plan->inPlace = std::atomic_ref(chn->resizeMode).load() == 1 && w16 <= fw && h16 <= fh;
	if (!make_work(chn, fw, fh, w16, h16))
		return ENC_RESIZE_FAILED;
	if (!plan->inPlace && !make_block(chn, w16, h16))
		return ENC_RESIZE_FAILED;
	plan->srcW = fw;
	plan->srcH = fh;
	plan->dstW = w16;
	plan->dstH = h16;
	return ENC_RESIZE_SCALE;
}

// Needs a plan for which prepare returned ENC_RESIZE_SCALE; without it the work buffer and the
// slice may not exist.
void enc_resize_apply(EncChannel *chn, const VBMFrame &frame, const EncResizePlan &plan,
                      const EncFrameState &state, VBMFrame *out)
{
	*out = frame;
	uint8_t *dst = plan.inPlace ? static_cast<uint8_t *>(frame.info.virAddr) : state.slice;
	// Scaling reads the whole frame, so rows still being written are waited for first.
	enc_wait_frame_rows(frame, 0);
	auto scaler = is_video_simd_enabled() ? vov::video::nv12_scale_vez : vov::video::nv12_scale;
	scaler(static_cast<const uint8_t *>(frame.info.virAddr), dst, int(plan.srcW),
	       int(plan.srcH), int(plan.dstW), int(plan.dstH), plan.cropEnable,
	       int(plan.cropOffset), int(plan.cropW), int(plan.cropH), 4, chn->resize_tmp_buf);
	out->info.virAddr = dst;
	out->info.phyAddr = plan.inPlace ? frame.info.phyAddr : state.slicePhys;
	// The record carries the channel's own size, while the byte count below covers the aligned
	// planes: 1920x1080 is reported with 3133440 bytes, that is 1920x1088x3/2.
	out->info.width = chn->rate.picture().uWidth;
	out->info.height = chn->rate.picture().uHeight;
	out->info.size = int32_t(plan.dstW * plan.dstH * 3 / 2);
	out->mode = 0;
}

// Call it only when no frame still uses a slice: the pointers in frameStates are left as they are
// until make_block sets them again. Clearing both buffer fields makes a second call harmless and
// lets the next prepare allocate anew.
void enc_resize_free(EncChannel *chn)
{
	if (chn->resize_block)
		video_vbm_free(chn->resize_block);
	chn->resize_block = 0;
	std::free(chn->resize_tmp_buf);
	chn->resize_tmp_buf = nullptr;
}

} // namespace vov::encoder
