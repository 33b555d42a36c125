// Lines as runs of square boxes along their steps. A line is one colour, so the union of its
// boxes is written as one span per row instead of box by box.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "src/vov/osd/osd_draw.h"
#include "src/vov/osd/osd_frame_rows.h"
#include "src/vov/osd/osd_state.h"
#include "vov_log.h"

namespace vov::osd {

namespace {

// Only 1-bit white lines are drawn.
constexpr uint32_t kLineFormat = 8;
// Pass 1 sleeps this long per row the producer has still to write.
constexpr int kUsPerRow = 6;

struct Box {
	int64_t left, right, top, bottom;
};

struct LineColour {
	uint8_t y, u, v;
};

// The clamped boxes of the line from (XA, YA) to (XB, YB) of width LW.
void step_boxes(const OsdCanvas &c, int64_t xa, int64_t ya, int64_t xb, int64_t yb, int64_t lw,
                std::vector<Box> &boxes)
{
	const int64_t w = c.width, h = c.height, half = lw / 2;
	auto square = [&](int64_t x, int64_t y) {
		int64_t left = osd_clamp(x - half, 0, w - 1), top = osd_clamp(y - half, 0, h - 1);
		boxes.push_back({left, osd_clamp(left + lw - 1, 0, w - 1), top,
		                 osd_clamp(top + lw - 1, 0, h - 1)});
	};
	if (std::llabs(xb - xa) < 2 * lw) {
		int64_t left = osd_clamp((xa + xb) / 2 - half, 0, w - 1);
		int64_t top = osd_clamp(std::min(ya, yb) - half, 0, h - 1);
		int64_t bottom = osd_clamp(std::max(ya, yb) - half + lw - 1, 0, h - 1);
		if (bottom >= top)
			boxes.push_back({left, osd_clamp(left + lw - 1, 0, w - 1), top, bottom});
		return;
	}
	auto slope =
	        static_cast<float>(static_cast<double>(yb - ya) / static_cast<double>(xb - xa));
	if (std::abs(std::trunc(slope)) < 1.0f) {
		int64_t dir = xb > xa ? 1 : -1;
		for (int64_t k = 0; k != xb - xa; k += dir)
			square(xa + k,
			       osd_trunc64(static_cast<float>(ya) + static_cast<float>(k) * slope));
		return;
	}
	int64_t dir = yb > ya ? 1 : -1;
	for (int64_t k = 0; k != yb - ya; k += dir)
		square(osd_trunc64(static_cast<float>(k) / slope + static_cast<float>(xa)), ya + k);
}

void fill_span(const OsdCanvas &c, int64_t y, int64_t left, int64_t right, LineColour colour)
{
	std::memset(c.luma + y * c.stride + left, colour.y, size_t(right - left + 1));
	uint8_t *uv = c.chroma + y / 2 * c.stride;
	for (int64_t x = left & ~int64_t{1}; x <= right; x += 2) {
		uv[x] = colour.u;
		uv[x + 1] = colour.v;
	}
}

// The union of BOXES within ROWS, one span per row where the boxes touch or overlap; a span that
// would leave a gap is written out first.
void fill_boxes(const OsdCanvas &c, const std::vector<Box> &boxes, OsdRows rows, LineColour colour)
{
	struct Span {
		int64_t left = 1, right = 0;
	};
	thread_local std::vector<Span> spans;
	spans.assign(size_t(rows.last - rows.first + 1), Span{});
	for (const Box &box : boxes) {
		for (int64_t y = std::max(box.top, rows.first);
		     y <= std::min(box.bottom, rows.last); y++) {
			Span &s = spans[size_t(y - rows.first)];
			if (s.left <= s.right && box.left <= s.right + 1 &&
			    box.right + 1 >= s.left) {
				s.left = std::min(s.left, box.left);
				s.right = std::max(s.right, box.right);
				continue;
			}
			if (s.left <= s.right)
				fill_span(c, y, s.left, s.right, colour);
			s = {box.left, box.right};
		}
	}
	for (int64_t y = rows.first; y <= rows.last; y++) {
		const Span &s = spans[size_t(y - rows.first)];
		if (s.left <= s.right)
			fill_span(c, y, s.left, s.right, colour);
	}
}

} // namespace

int osd_draw_line(VBMFrame *frame, const OSDRgnAttr *attr, const OSDGrpRgnAttr *grp_attr,
                  int *last_line, int pass)
{
	osd_record_line(*frame, pass, last_line);
	const OsdCanvas c = osd_canvas(*frame);
	if ((attr->x0 == attr->x1 && attr->y0 == attr->y1) || c.width == 0 || c.height == 0)
		return 0;
	const float sx = grp_attr->scale_x, sy = grp_attr->scale_y;
	const int32_t x0 = osd_trunc32(static_cast<float>(attr->x0) * sx);
	const int32_t y0 = osd_trunc32(static_cast<float>(attr->y0) * sy);
	const int32_t x1 = osd_trunc32(static_cast<float>(attr->x1) * sx);
	const int32_t y1 = osd_trunc32(static_cast<float>(attr->y1) * sy);
	auto outside = [](int32_t v, int64_t size) { return v < 0 || v > size - 1; };
	if (outside(x0, c.width) || outside(x1, c.width) || outside(y0, c.height) ||
	    outside(y1, c.height))
		VOV_LOG(VOV_LOG_WARN, kOsdTag,
		        "%s:srange((%d,%d),(%d,%d))*scale=(%f,%f)=drange((%d,%d),(%d,%d)) overflow "
		        "the (w,h)=(%d,%d)\n",
		        __func__, attr->x0, attr->y0, attr->x1, attr->y1, double(sx), double(sy),
		        x0, y0, x1, y1, frame->info.width, frame->info.height);
	if (attr->pixel_format != kLineFormat || attr->line_width == 0)
		return 0;
	const int64_t ox = grp_attr->offset_x, oy = grp_attr->offset_y;
	thread_local std::vector<Box> boxes;
	boxes.clear();
	step_boxes(c, osd_clamp(x0 + ox, 0, c.width - 1), osd_clamp(y0 + oy, 0, c.height - 1),
	           osd_clamp(x1 + ox, 0, c.width - 1), osd_clamp(y1 + oy, 0, c.height - 1),
	           attr->line_width, boxes);
	if (boxes.empty())
		return 0;
	int64_t top = INT64_MAX, bottom = INT64_MIN;
	for (const Box &box : boxes) {
		top = std::min(top, box.top);
		bottom = std::max(bottom, box.bottom);
	}
	OsdRows rows = osd_pass_rows(*frame, pass, top, bottom, *last_line, kUsPerRow);
	if (rows.empty())
		return 0;
	uint32_t ayuv = osd_ayuv(static_cast<uint32_t>(attr->data));
	fill_boxes(c, boxes, rows, {uint8_t(ayuv >> 16), uint8_t(ayuv >> 8), uint8_t(ayuv)});
	return 0;
}

int osd_draw_rect(VBMFrame *frame, const OSDRgnAttr *attr, OSDGrpRgnSlot *slot, int pass)
{
	osd_record_line(*frame, pass, &slot->last_line);
	if (attr->x0 == attr->x1 && attr->y0 == attr->y1)
		return 0;
	struct Edge {
		int32_t x0, y0, x1, y1;
	};
	const Edge edges[4] = {{attr->x0, attr->y0, attr->x1, attr->y0},
	                       {attr->x0, attr->y0, attr->x0, attr->y1},
	                       {attr->x0, attr->y1, attr->x1, attr->y1},
	                       {attr->x1, attr->y0, attr->x1, attr->y1}};
	for (int i = 0; i < 4; i++) {
		OSDRgnAttr edge = *attr;
		edge.x0 = edges[i].x0;
		edge.y0 = edges[i].y0;
		edge.x1 = edges[i].x1;
		edge.y1 = edges[i].y1;
		osd_draw_line(frame, &edge, &slot->attr, &slot->edge_last_lines[i], pass);
	}
	return 0;
}

} // namespace vov::osd
