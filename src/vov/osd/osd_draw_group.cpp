// One drawing pass of a group: its list as the frame's first pass found it, each region with the
// attributes that apply to the frame, handed to the drawing step of its type.
#include "src/vov/osd/osd_draw.h"
#include "src/vov/osd/osd_frame_rows.h"
#include "src/vov/osd/osd_group.h"
#include "src/vov/osd/osd_lock.h"
#include "src/vov/osd/osd_state.h"
#include "src/vov/osd/osd_timestamps.h"

namespace vov::osd {

namespace {

OsdDrawers g_drawers{osd_draw_line, osd_draw_rect, osd_draw_bitmap, OSD_Draw_Layer_Cover_Pic};

// Registration changes apply from the next frame: both passes of a frame walk this copy.
void copy_list(OSDContext &ctx, OSDGroup &group)
{
	SemHold hold(ctx.registerlock);
	OSDPassList &pass = group.pass;
	OSDGrpRgnSlot *prev = nullptr;
	int count = 0;
	for (const OSDGrpRgnSlot *slot = group.head; slot; slot = slot->next) {
		OSDGrpRgnSlot &copy = pass.slots[count++];
		copy = *slot;
		copy.prev = prev;
		copy.next = nullptr;
		if (prev)
			prev->next = &copy;
		prev = &copy;
	}
	pass.head = count ? &pass.slots[0] : nullptr;
	pass.count = count;
}

void draw_region(VBMFrame *frame, const OSDRgnAttr &attr, OSDGrpRgnSlot &slot, int pass)
{
	switch (attr.type) {
	case OSD_RGN_LINE:
		if (g_drawers.line)
			g_drawers.line(frame, &attr, &slot.attr, &slot.last_line, pass);
		break;
	case OSD_RGN_RECT:
		if (g_drawers.rect)
			g_drawers.rect(frame, &attr, &slot, pass);
		break;
	case OSD_RGN_BITMAP:
		if (g_drawers.bitmap)
			g_drawers.bitmap(frame, &attr, &slot, pass);
		break;
	default:
		// Covers and pictures are composed together after the walk; type 0 (also a region
		// deleted since the list was copied) draws nothing.
		break;
	}
}

} // namespace

void osd_set_drawers(const OsdDrawers &drawers)
{
	g_drawers = drawers;
}

int osd_draw_group(Group *grp, VBMFrame *frame, int pass)
{
	OSDContext *ctx = osd_context();
	if (!ctx)
		return 0;
	OSDGroup &group = ctx->groups[grp->group_index];
	if (pass == 0)
		copy_list(*ctx, group);
	SemHold hold(ctx->semRgnList);
	if (OSDPools *pools = gosd_pools())
		pools->cur_group = group.grp_num;
	if (!group.running)
		return 0;
	auto time_stamp = static_cast<uint64_t>(frame->info.timeStamp);
	for (OSDGrpRgnSlot *slot = group.pass.head; slot; slot = slot->next) {
		// Before anything skips the slot: pass 1 must never compare with an earlier frame's
		// rows.
		osd_record_line(*frame, pass, &slot->last_line);
		for (int32_t &edge : slot->edge_last_lines)
			osd_record_line(*frame, pass, &edge);
		OSDRgnAttr attr;
		if (!osd_select_attr(ctx->regions[slot->handle], time_stamp, &attr))
			continue;
		if (slot->attr.show)
			draw_region(frame, attr, *slot, pass);
	}
	if (g_drawers.cover_pic)
		g_drawers.cover_pic(frame, group.pass.head, ctx, pass);
	return 0;
}

} // namespace vov::osd
