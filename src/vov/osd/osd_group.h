// The OSD groups' callbacks on their module workers, and the drawing pass they run.
#pragma once

#include "src/vov/core/module/device_group.h"
#include "src/vov/osd/osd_context.h"

namespace vov::osd {

int osd_group_update(Group *grp, VBMFrame *frame);
int osd_group_post(Group *grp, VBMFrame *frame);

// A frame the producer is still writing. A frame of mode 1 whose line-counter address is missing
// (0) or failed to map (-1) has no rows to wait for: it counts as complete.
bool osd_frame_in_progress(const VBMFrame *frame);

// The drawing steps that follow the walk of a group's list. The drawing fills them in; a step
// left null draws nothing. Each runs on the group's worker with semRgnList held, on the slots of
// the pass's copy of the list.
struct OsdDrawers {
	int (*line)(VBMFrame *frame, const OSDRgnAttr *attr, const OSDGrpRgnAttr *grp_attr,
	            int *last_line, int pass);
	int (*rect)(VBMFrame *frame, const OSDRgnAttr *attr, OSDGrpRgnSlot *slot, int pass);
	int (*bitmap)(VBMFrame *frame, const OSDRgnAttr *attr, OSDGrpRgnSlot *slot, int pass);
	int (*cover_pic)(VBMFrame *frame, OSDGrpRgnSlot *head, OSDContext *ctx, int pass);
};
// Set before any group draws.
void osd_set_drawers(const OsdDrawers &drawers);

// Draws GRP's regions into FRAME: pass 0 from the data update, pass 1 from the post callback.
int osd_draw_group(Group *grp, VBMFrame *frame, int pass);

} // namespace vov::osd
