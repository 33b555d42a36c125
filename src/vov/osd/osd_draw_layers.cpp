// Covers and pictures: layers of the image-processing unit, composed in place on the frame.
#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <vector>

#include "platform/process_long.h"
#include "src/vov/osd/ipu.h"
#include "src/vov/osd/osd_draw.h"
#include "src/vov/osd/osd_frame_rows.h"
#include "src/vov/osd/osd_group.h"
#include "src/vov/osd/osd_layer_words.h"
#include "src/vov/osd/osd_region_pixels.h"
#include "src/vov/osd/osd_snapshot.h"
#include "src/vov/osd/osd_state.h"
#include "src/vov/osd/osd_timestamps.h"
#include "vov_log.h"

namespace vov::osd {

namespace {

using namespace plat::video;

constexpr uint32_t kCoverFormat = 17;
constexpr int kLayerUsPerRow = 6;
// A frame still being written is composed four layers to a run, so pass 0 leaves the producer
// the unit for longer stretches.
constexpr int kBatchInProgress = 4;

// Layer formats the unit reads as packed rows: a picture clipped left or right goes as a
// contiguous copy of its visible part, since a layer has no stride.
bool packed_rows(uint32_t layer_format)
{
	switch (layer_format) {
	case kIpuFmtRgba:
	case kIpuFmtBgra:
	case kIpuFmtRgb555:
	case kIpuFmtAbgr:
	case kIpuFmtArgb:
	case kIpuFmtBgr555:
		return true;
	default:
		return false;
	}
}

// The physical address of VADDR in the memory of POOL, where the region's buffer came from.
uint32_t pool_phys(int pool, uintptr_t vaddr)
{
	OsdState &state = osd_state();
	const VOVAlloc &record = state.pools && unsigned(pool) < unsigned(kOsdPools)
	                                 ? state.pool_mem[pool]
	                                 : state.osd_dev;
	return static_cast<uint32_t>(vaddr - record.vaddr + record.paddr);
}

// Scratch memory for clipped pictures, one per group so groups never share it; kept for the
// process, as a worker may still draw while it exits.
std::vector<uint8_t> &scratch_of(int group)
{
	static plat::NeverDestroyed<std::array<std::vector<uint8_t>, kOsdGroups>> scratch;
	return (*scratch)[size_t(group)];
}

int group_of(const OSDContext &ctx, const OSDGrpRgnSlot *head)
{
	for (int g = 0; g < kOsdGroups; g++) {
		const OSDGrpRgnSlot *slots = ctx.groups[g].pass.slots;
		if (head >= slots && head < slots + kOsdRegions)
			return g;
	}
	return 0;
}

// A region's rectangle on the frame: its own corners moved by the offsets, and their clamp.
struct Place {
	int64_t x_min, y_min, x_max, y_max;
	int64_t left, top, right, bottom;
};

Place place_of(const OsdCanvas &c, const OSDRgnAttr &attr, const OSDGrpRgnAttr &g)
{
	Place p;
	p.x_min = int64_t{std::min(attr.x0, attr.x1)} + g.offset_x;
	p.x_max = int64_t{std::max(attr.x0, attr.x1)} + g.offset_x;
	p.y_min = int64_t{std::min(attr.y0, attr.y1)} + g.offset_y;
	p.y_max = int64_t{std::max(attr.y0, attr.y1)} + g.offset_y;
	p.left = osd_clamp(p.x_min, 0, c.width - 1);
	p.right = osd_clamp(p.x_max, 0, c.width - 1);
	p.top = osd_clamp(p.y_min, 0, c.height - 1);
	p.bottom = osd_clamp(p.y_max, 0, c.height - 1);
	return p;
}

class LayerBatch {
public:
	LayerBatch(VBMFrame &frame, int pass, std::vector<uint8_t> &scratch)
	        : frame_(frame), canvas_(osd_canvas(frame)), pass_(pass), scratch_(scratch),
	          batch_(osd_frame_in_progress(&frame) ? kBatchInProgress : 1)
	{
		scratch_.clear();
	}

	void add(const OSDRegion &region, const OSDRgnAttr &attr, OSDGrpRgnSlot &slot);
	void finish()
	{
		if (n_ > 0)
			run();
	}

private:
	bool osd_draw_cover_pic(const OSDRegion &region, const OSDRgnAttr &attr,
	                        OSDGrpRgnSlot &slot);
	void describe(const OSDRegion &region, const OSDRgnAttr &attr, const OSDGrpRgnAttr &g,
	              const Place &p, OsdRows rows, IpuOsdLayer &layer);
	void picture(const OSDRegion &region, const OSDRgnAttr &attr, const Place &p, OsdRows rows,
	             IpuOsdLayer &layer);
	void run();

	VBMFrame &frame_;
	const OsdCanvas canvas_;
	const int pass_;
	std::vector<uint8_t> &scratch_;
	const int batch_;
	IpuOsdRequest req_{};
	// Where each layer's clipped copy lies in the scratch memory, or -1.
	int64_t copy_at_[kIpuLayers] = {-1, -1, -1, -1};
	int n_ = 0;
	int64_t deepest_ = 0;
};

void LayerBatch::add(const OSDRegion &region, const OSDRgnAttr &attr, OSDGrpRgnSlot &slot)
{
	if (!osd_draw_cover_pic(region, attr, slot))
		return;
	if (++n_ == batch_)
		run();
}

// The region's layer record in the next place of the batch; false, with nothing counted, when
// this pass holds none of its rows.
bool LayerBatch::osd_draw_cover_pic(const OSDRegion &region, const OSDRgnAttr &attr,
                                    OSDGrpRgnSlot &slot)
{
	const OsdCanvas &c = canvas_;
	auto outside = [](int32_t v, int64_t size) { return v < 0 || v > size - 1; };
	if ((outside(attr.x0, c.width) || outside(attr.x1, c.width) || outside(attr.y0, c.height) ||
	     outside(attr.y1, c.height)) &&
	    osd_first_told(region, OSD_FAULT_OUTSIDE))
		VOV_LOG(VOV_LOG_WARN, kOsdTag,
		        "%s:srange((%d,%d),(%d,%d)) overflow the (w,h)=(%d,%d)\n",
		        "osd_draw_cover_pic", attr.x0, attr.y0, attr.x1, attr.y1, frame_.info.width,
		        frame_.info.height);
	const Place p = place_of(c, attr, slot.attr);
	if (osd_is_picture(attr.type))
		osd_snapshot_picture(region.handle, attr);
	// A planar picture's chroma follows all of its rows, so it cannot start or stop at the
	// pass split: a frame still being written gets it whole in pass 1, once the producer has
	// passed its last row.
	const bool whole =
	        osd_is_picture(attr.type) && !packed_rows(osd_layer_format(attr.pixel_format));
	OsdRows rows = osd_pass_rows(frame_, pass_, p.top, p.bottom,
	                             whole ? static_cast<int32_t>(p.top - 1) : slot.last_line, 0);
	if (rows.empty())
		return false;
	if (pass_ == 1 && osd_frame_in_progress(&frame_))
		deepest_ = std::max(deepest_, p.bottom);
	req_.flags |= 1u << n_;
	req_.width = uint32_t(c.stride);
	req_.height = uint32_t((c.height + 15) & ~int64_t{15});
	req_.format = kIpuFmtNv12;
	req_.source = frame_.info.phyAddr;
	req_.source_copy = reinterpret_cast<uintptr_t>(frame_.info.virAddr);
	IpuOsdLayer &layer = req_.layers[n_];
	layer = {};
	copy_at_[n_] = -1;
	if (p.left != p.right && p.top != p.bottom)
		describe(region, attr, slot.attr, p, rows, layer);
	else if (osd_first_told(region, OSD_FAULT_EMPTY_PLACE))
		VOV_LOG(VOV_LOG_ERROR, kOsdTag,
		        "%s(%d):invalid param when correct (%d,%d),(%d,%d)) to (%d,%d),(%d,%d)) "
		        "when "
		        "(w,h)=(%d,%d)\n",
		        "osd_draw_cover_pic", __LINE__, attr.x0, attr.y0, attr.x1, attr.y1,
		        int(p.left), int(p.top), int(p.right), int(p.bottom), frame_.info.width,
		        frame_.info.height);
	return true;
}

void LayerBatch::describe(const OSDRegion &region, const OSDRgnAttr &attr, const OSDGrpRgnAttr &g,
                          const Place &p, OsdRows rows, IpuOsdLayer &layer)
{
	IpuOsdLayer out{};
	out.x = uint32_t(p.left);
	out.y = uint32_t(rows.first);
	out.width = uint32_t(p.right - p.left + 1);
	out.height = uint32_t(rows.last - rows.first + 1);
	out.param = osd_layer_param(g);
	if (attr.type == OSD_RGN_COVER) {
		if (attr.pixel_format != kCoverFormat) {
			if (!osd_first_told(region, OSD_FAULT_COVER_FORMAT))
				return;
			VOV_LOG(VOV_LOG_ERROR, kOsdTag, "%s, COVER cannot support this format!\n",
			        "osd_draw_cover_pic");
			std::printf("ipu: %s error COVER cannot support this format\n",
			            "osd_draw_cover_pic");
			return;
		}
		out.format = kIpuFmtBgra;
		out.cover_colour = osd_ayuv(osd_cover_colour(uint32_t(attr.data), g));
		layer = out;
		return;
	}
	// Without pixels the layer would pass for a cover.
	if (!attr.data)
		return;
	out.format = osd_layer_format(attr.pixel_format);
	layer = out;
	picture(region, attr, p, rows, layer);
}

void LayerBatch::picture(const OSDRegion &region, const OSDRgnAttr &attr, const Place &p,
                         OsdRows rows, IpuOsdLayer &layer)
{
	const auto *pixels = reinterpret_cast<const uint8_t *>(attr.data);
	const bool in_place = attr.type == OSD_RGN_PIC_RMEM;
	if (!packed_rows(layer.format)) {
		layer.data = pixels;
		if (in_place)
			layer.paddr = pool_phys(region.pool, attr.data);
		return;
	}
	// Read from the picture's own corner: rows above the visible ones are skipped, and a
	// picture cut at the side is copied row by row.
	const int64_t bpp = osd_picture_bpp(attr.pixel_format);
	const int64_t row_bytes = (p.x_max - p.x_min + 1) * bpp;
	const uint8_t *first =
	        pixels + (rows.first - p.y_min) * row_bytes + (p.left - p.x_min) * bpp;
	if (p.left == p.x_min && p.right == p.x_max) {
		layer.data = first;
		if (in_place)
			layer.paddr = pool_phys(region.pool, reinterpret_cast<uintptr_t>(first));
		return;
	}
	const int64_t visible = int64_t{layer.width} * bpp;
	const auto at = static_cast<int64_t>(scratch_.size());
	scratch_.resize(size_t(at + visible * layer.height));
	for (int64_t row = 0; row < layer.height; row++)
		std::memcpy(scratch_.data() + at + row * visible, first + row * row_bytes,
		            size_t(visible));
	copy_at_[&layer - req_.layers] = at;
	layer.data = scratch_.data() + at;
}

void LayerBatch::run()
{
	if (pass_ == 1)
		osd_wait_row(frame_, deepest_, kLayerUsPerRow);
	for (int i = 0; i < kIpuLayers; i++)
		if (copy_at_[i] >= 0)
			req_.layers[i].data = scratch_.data() + copy_at_[i];
	if (int ret = ipu_osd(&req_); ret != 0)
		VOV_LOG(VOV_LOG_ERROR, kOsdTag, "ipu: ipu_osd error ret = %d\n", ret);
	req_ = {};
	std::fill(std::begin(copy_at_), std::end(copy_at_), -1);
	scratch_.clear();
	n_ = 0;
}

} // namespace

int OSD_Draw_Layer_Cover_Pic(VBMFrame *frame, OSDGrpRgnSlot *head, OSDContext *ctx, int pass)
{
	if (!head)
		return 0;
	LayerBatch batch(*frame, pass, scratch_of(group_of(*ctx, head)));
	auto time_stamp = static_cast<uint64_t>(frame->info.timeStamp);
	for (OSDGrpRgnSlot *slot = head; slot; slot = slot->next) {
		OSDRegion &region = ctx->regions[slot->handle];
		uint32_t type = region.attr.type;
		if (type != OSD_RGN_COVER && type != OSD_RGN_PIC && type != OSD_RGN_PIC_RMEM)
			continue;
		// Pass 0 notes how far the producer got before anything can skip the region.
		osd_record_line(*frame, pass, &slot->last_line);
		if (!slot->attr.show)
			continue;
		OSDRgnAttr attr;
		if (!osd_select_attr(region, time_stamp, &attr))
			continue;
		batch.add(region, attr, *slot);
	}
	batch.finish();
	return 0;
}

} // namespace vov::osd
