// The drawing steps of a group's pass: lines, rectangles and bitmaps written into the frame, covers
// and pictures composed by the image-processing unit. Each runs on the group's worker with
// semRgnList held.
#pragma once

#include "src/vov/osd/osd_context.h"

namespace vov::osd {

int osd_draw_line(VBMFrame *frame, const OSDRgnAttr *attr, const OSDGrpRgnAttr *grp_attr,
                  int *last_line, int pass);
// The four edges of a rectangle region, each a line of its width.
int osd_draw_rect(VBMFrame *frame, const OSDRgnAttr *attr, OSDGrpRgnSlot *slot, int pass);
int osd_draw_bitmap(VBMFrame *frame, const OSDRgnAttr *attr, OSDGrpRgnSlot *slot, int pass);
// Composes the covers and pictures of the list from HEAD, four to a run while the producer still
// writes the frame, one otherwise.
int OSD_Draw_Layer_Cover_Pic(VBMFrame *frame, OSDGrpRgnSlot *head, OSDContext *ctx, int pass);

} // namespace vov::osd
