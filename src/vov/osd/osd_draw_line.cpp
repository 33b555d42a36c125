// Lines as runs of square boxes along their steps. A line is one colour, so the union of its
// boxes is written as one span per row instead of box by box.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <vector>

#include "src/vov/osd/osd_draw.h"
#include "src/vov/osd/osd_frame_rows.h"
#include "src/vov/osd/osd_run_fill.h"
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

struct Span {
	int64_t left = 1, right = 0;
	bool empty() const { return left > right; }
	bool touches(int64_t l, int64_t r) const { return l <= right + 1 && r + 1 >= left; }
};

// The luma byte and the chroma pair of the line's colour.
struct LineColour {
	explicit LineColour(uint32_t ayuv)
	        : luma(uint8_t(ayuv >> 16), uint8_t(ayuv >> 16)),
	          chroma(uint8_t(ayuv >> 8), uint8_t(ayuv))
	{}
	RunPattern luma, chroma;
};

// A step's coordinate as an integer. Both ends of a line lie inside the frame and its slope is
// finite, so every step's coordinate is a small finite float: none of the saturation that
// arbitrary values need.
int64_t step_coordinate(float v)
{
	return static_cast<int64_t>(v);
}

// The steps of a shallow line: step I of STEPS lies on column XA + DIR I and on the row of
// YA + DIR I SLOPE, computed in single precision and truncated. The rows are monotonic in the step
// (IEEE rounding and truncation are), so the steps of one row are a run, whose ends are found
// from the exact slope and corrected by the step or two rounding moved them. Each row's run is
// found apart from the others': nothing chains one row's float work to the next.
class ShallowSteps {
public:
	ShallowSteps(int64_t xa, int64_t ya, int64_t xb, int64_t steps, float slope)
	        : ya_(ya), dir_(xb > xa ? 1 : -1), steps_(steps), slope_(slope),
	          rises_(static_cast<double>(dir_) * static_cast<double>(slope) > 0),
	          steps_per_row_(1 / std::abs(static_cast<double>(slope)))
	{}

	int64_t row(int64_t i) const
	{
		return step_coordinate(static_cast<float>(ya_) +
		                       static_cast<float>(dir_ * i) * slope_);
	}

	// The first step whose row is R or beyond it, STEPS if none is.
	int64_t entry(int64_t r) const
	{
		// A level line has every step on its first row.
		if (slope_ == 0)
			return row(0) <= r ? 0 : steps_;
		// A rising line reaches row R when the exact value does; a falling one when the
		// value drops below R + 1, as truncation goes towards zero.
		const double estimate =
		        rises_ ? std::ceil(double(std::max<int64_t>(r - ya_, 0)) * steps_per_row_)
		        : r >= ya_ ? 0
		                   : std::floor(double(ya_ - r - 1) * steps_per_row_) + 1;
		int64_t step = estimate >= double(steps_) ? steps_ : static_cast<int64_t>(estimate);
		while (step > 0 && reached(step - 1, r))
			step--;
		while (step < steps_ && !reached(step, r))
			step++;
		return step;
	}

	// The steps whose rows lie within LO..HI: FIRST..END, END excluded.
	struct Steps {
		int64_t first, end;
	};
	Steps within(int64_t lo, int64_t hi) const
	{
		return rises_ ? Steps{entry(lo), entry(hi + 1)} : Steps{entry(hi), entry(lo - 1)};
	}

	int64_t row_dir() const { return rises_ ? 1 : -1; }

private:
	bool reached(int64_t i, int64_t r) const { return rises_ ? row(i) >= r : row(i) <= r; }

	const int64_t ya_, dir_, steps_;
	const float slope_;
	const bool rises_;
	const double steps_per_row_;
};

float line_slope(int64_t xa, int64_t ya, int64_t xb, int64_t yb)
{
	return static_cast<float>(static_cast<double>(yb - ya) / static_cast<double>(xb - xa));
}

// A shallow line steps along its columns, a steep one along its rows.
bool is_shallow(float slope)
{
	return std::abs(std::trunc(slope)) < 1.0f;
}

// The clamped boxes of the line from (XA, YA) to (XB, YB) of width LW.
void step_boxes(const OsdCanvas &c, int64_t xa, int64_t ya, int64_t xb, int64_t yb, int64_t lw,
                std::vector<Box> &boxes)
{
	const int64_t w = c.width, h = c.height, half = lw / 2;
	auto square = [&](int64_t x, int64_t y) {
		int64_t left = osd_clamp(x - half, 0, w - 1), top = osd_clamp(y - half, 0, h - 1);
		return Box{left, osd_clamp(left + lw - 1, 0, w - 1), top,
		           osd_clamp(top + lw - 1, 0, h - 1)};
	};
	// Neighbouring steps mostly share their rows (shallow) or their columns (steep): such a
	// pair unites into one box, which leaves far fewer boxes to merge row by row.
	auto add = [&](const Box &box) {
		if (!boxes.empty()) {
			Box &last = boxes.back();
			if (last.top == box.top && last.bottom == box.bottom &&
			    box.left <= last.right + 1 && box.right + 1 >= last.left) {
				last.left = std::min(last.left, box.left);
				last.right = std::max(last.right, box.right);
				return;
			}
			if (last.left == box.left && last.right == box.right &&
			    box.top <= last.bottom + 1 && box.bottom + 1 >= last.top) {
				last.top = std::min(last.top, box.top);
				last.bottom = std::max(last.bottom, box.bottom);
				return;
			}
		}
		boxes.push_back(box);
	};
	if (std::llabs(xb - xa) < 2 * lw) {
		int64_t left = osd_clamp((xa + xb) / 2 - half, 0, w - 1);
		int64_t top = osd_clamp(std::min(ya, yb) - half, 0, h - 1);
		int64_t bottom = osd_clamp(std::max(ya, yb) - half + lw - 1, 0, h - 1);
		if (bottom >= top)
			boxes.push_back({left, osd_clamp(left + lw - 1, 0, w - 1), top, bottom});
		return;
	}
	const float slope = line_slope(xa, ya, xb, yb);
	if (is_shallow(slope)) {
		// The steps of one row are consecutive columns, whose boxes unite into the box from
		// the run's first column to its last.
		const int64_t steps = std::llabs(xb - xa);
		const int64_t dir = xb > xa ? 1 : -1;
		auto add_run = [&](int64_t first, int64_t end, int64_t y) {
			const int64_t a = xa + dir * first, b = xa + dir * (end - 1);
			Box box = square(std::max(a, b), y);
			box.left = osd_clamp(std::min(a, b) - half, 0, w - 1);
			add(box);
		};
		const ShallowSteps line(xa, ya, xb, steps, slope);
		const int64_t last = line.row(steps - 1), row_dir = line.row_dir();
		int64_t first = 0;
		for (int64_t y = line.row(0);; y += row_dir) {
			const int64_t end = y == last ? steps : line.entry(y + row_dir);
			if (end > first)
				add_run(first, end, y);
			if (y == last)
				return;
			first = end;
		}
	}
	int64_t dir = yb > ya ? 1 : -1;
	for (int64_t k = 0; k != yb - ya; k += dir)
		add(square(step_coordinate(static_cast<float>(k) / slope + static_cast<float>(xa)),
		           ya + k));
}

void fill_luma(const OsdCanvas &c, int64_t y, int64_t left, int64_t right, const LineColour &colour)
{
	colour.luma.fill(c.luma + y * c.stride + left, right - left + 1);
}

// The chroma pairs of columns LEFT..RIGHT of the chroma row of luma row Y.
void fill_chroma(const OsdCanvas &c, int64_t y, int64_t left, int64_t right,
                 const LineColour &colour)
{
	const int64_t x = left & ~int64_t{1};
	colour.chroma.fill(c.chroma + y / 2 * c.stride + x, (right | 1) + 1 - x);
}

// One box within ROWS: every row has the same span, so each chroma row is written once for both
// of its luma rows.
void fill_box(const OsdCanvas &c, const Box &box, OsdRows rows, const LineColour &colour)
{
	const int64_t top = std::max(box.top, rows.first), bottom = std::min(box.bottom, rows.last);
	const int64_t width = box.right - box.left + 1;
	uint8_t *luma = c.luma + top * c.stride + box.left;
	for (int64_t y = top; y <= bottom; y++, luma += c.stride)
		colour.luma.fill(luma, width);
	const int64_t x = box.left & ~int64_t{1}, pairs = (box.right | 1) + 1 - x;
	uint8_t *uv = c.chroma + top / 2 * c.stride + x;
	for (int64_t y = top / 2; y <= bottom / 2; y++, uv += c.stride)
		colour.chroma.fill(uv, pairs);
}

// The union of BOXES within ROWS, one span per row where the boxes touch or overlap; a span that
// would leave a gap is written out first. Two rows of one chroma row whose spans touch write
// their chroma pairs once, as their union: the same bytes as writing each.
void fill_boxes(const OsdCanvas &c, const std::vector<Box> &boxes, OsdRows rows,
                const LineColour &colour)
{
	thread_local std::vector<Span> spans;
	spans.assign(size_t(rows.last - rows.first + 1), Span{});
	for (const Box &box : boxes) {
		for (int64_t y = std::max(box.top, rows.first);
		     y <= std::min(box.bottom, rows.last); y++) {
			Span &s = spans[size_t(y - rows.first)];
			if (!s.empty() && s.touches(box.left, box.right)) {
				s.left = std::min(s.left, box.left);
				s.right = std::max(s.right, box.right);
				continue;
			}
			if (!s.empty()) {
				fill_luma(c, y, s.left, s.right, colour);
				fill_chroma(c, y, s.left, s.right, colour);
			}
			s = {box.left, box.right};
		}
	}
	for (int64_t y = rows.first; y <= rows.last; y++) {
		const Span &s = spans[size_t(y - rows.first)];
		if (s.empty())
			continue;
		fill_luma(c, y, s.left, s.right, colour);
		const Span *next =
		        y % 2 == 0 && y < rows.last ? &spans[size_t(y + 1 - rows.first)] : nullptr;
		if (next && !next->empty() && next->touches(s.left, s.right)) {
			fill_luma(c, y + 1, next->left, next->right, colour);
			fill_chroma(c, y, std::min(s.left, next->left),
			            std::max(s.right, next->right), colour);
			y++;
			continue;
		}
		fill_chroma(c, y, s.left, s.right, colour);
	}
}

// Whether BOXES form a chain whose union is one span per row, found from the ends of the boxes
// that cover the row: tops, bottoms, lefts and rights each never turn back, and neighbours share
// or touch a column. The steps of a line always do, but for a float quotient that skips a column.
bool is_chain(const std::vector<Box> &boxes)
{
	bool rows_up = true, rows_down = true, lefts_up = true, lefts_down = true, rights_up = true,
	     rights_down = true;
	for (size_t i = 1; i < boxes.size(); i++) {
		const Box &a = boxes[i - 1], &b = boxes[i];
		if (b.left > a.right + 1 || b.right + 1 < a.left)
			return false;
		rows_up = rows_up && b.top >= a.top && b.bottom >= a.bottom;
		rows_down = rows_down && b.top <= a.top && b.bottom <= a.bottom;
		lefts_up = lefts_up && b.left >= a.left;
		lefts_down = lefts_down && b.left <= a.left;
		rights_up = rights_up && b.right >= a.right;
		rights_down = rights_down && b.right <= a.right;
	}
	return (rows_up || rows_down) && (lefts_up || lefts_down) && (rights_up || rights_down);
}

// The span of each row of a chain ordered downwards, visited downwards: the boxes that cover a
// row are a window of the chain that only slides on, and the span runs between the window's two
// ends.
class ChainRows {
public:
	explicit ChainRows(const std::vector<Box> &boxes) : boxes_(boxes) {}
	Span at(int64_t y)
	{
		while (end_ < boxes_.size() && boxes_[end_].top <= y)
			end_++;
		while (begin_ < end_ && boxes_[begin_].bottom < y)
			begin_++;
		if (begin_ == end_)
			return {};
		const Box &a = boxes_[begin_], &b = boxes_[end_ - 1];
		return {std::min(a.left, b.left), std::max(a.right, b.right)};
	}

private:
	const std::vector<Box> &boxes_;
	size_t begin_ = 0, end_ = 0;
};

// The span SPANS gives each row within ROWS, visited downwards; two rows of one chroma row whose
// spans touch write their chroma pairs once, as their union: the same bytes as writing each.
template <class RowSpans>
void fill_rows(const OsdCanvas &c, RowSpans &spans, OsdRows rows, const LineColour &colour)
{
	for (int64_t y = rows.first; y <= rows.last; y++) {
		const Span s = spans.at(y);
		if (s.empty())
			continue;
		fill_luma(c, y, s.left, s.right, colour);
		if (y % 2 != 0 || y == rows.last) {
			fill_chroma(c, y, s.left, s.right, colour);
			continue;
		}
		const Span next = spans.at(++y);
		if (next.empty()) {
			fill_chroma(c, y - 1, s.left, s.right, colour);
			continue;
		}
		fill_luma(c, y, next.left, next.right, colour);
		if (next.touches(s.left, s.right)) {
			fill_chroma(c, y, std::min(s.left, next.left),
			            std::max(s.right, next.right), colour);
			continue;
		}
		fill_chroma(c, y - 1, s.left, s.right, colour);
		fill_chroma(c, y, next.left, next.right, colour);
	}
}

// The columns of the boxes of steps on columns A and B and all between, clamped to the frame.
struct StepColumns {
	int64_t half, lw, width;
	Span between(int64_t a, int64_t b) const
	{
		const int64_t right = osd_clamp(std::max(a, b) - half, 0, width - 1) + lw - 1;
		return {osd_clamp(std::min(a, b) - half, 0, width - 1),
		        osd_clamp(right, 0, width - 1)};
	}
};

// The span of each row of a shallow line whose boxes the frame never clamps at the top or the
// bottom: row Y is covered by the boxes of the steps on rows Y + HALF - LW + 1 .. Y + HALF, a run
// whose two ends give the span.
class ShallowRows {
public:
	ShallowRows(const ShallowSteps &line, int64_t xa, int64_t dir, StepColumns columns)
	        : line_(line), xa_(xa), dir_(dir), columns_(columns)
	{}
	Span at(int64_t y) const
	{
		const int64_t low = y + columns_.half - columns_.lw + 1;
		const auto steps = line_.within(low, y + columns_.half);
		if (steps.end <= steps.first)
			return {};
		return columns_.between(xa_ + dir_ * steps.first, xa_ + dir_ * (steps.end - 1));
	}

private:
	const ShallowSteps &line_;
	const int64_t xa_, dir_;
	const StepColumns columns_;
};

// The same for a steep line, whose step K lies on row YA + K: the steps covering a row are
// those of its rows, and their columns rise or fall with K.
class SteepRows {
public:
	SteepRows(int64_t xa, int64_t ya, int64_t lowest, int64_t highest, float slope,
	          StepColumns columns)
	        : xa_(xa), ya_(ya), lowest_(lowest), highest_(highest), slope_(slope),
	          columns_(columns)
	{}
	Span at(int64_t y) const
	{
		const int64_t low = std::max(y + columns_.half - columns_.lw + 1, lowest_);
		const int64_t high = std::min(y + columns_.half, highest_);
		if (low > high)
			return {};
		return columns_.between(column(low - ya_), column(high - ya_));
	}

private:
	int64_t column(int64_t k) const
	{
		return step_coordinate(static_cast<float>(k) / slope_ + static_cast<float>(xa_));
	}

	const int64_t xa_, ya_, lowest_, highest_;
	const float slope_;
	const StepColumns columns_;
};

// Nearly every line lies far enough from the frame's top and bottom that no box of it is clamped
// there; its rows' spans then come from its steps directly, without boxes. Draws such a line
// within the rows PASS draws and returns true; returns false for the others, drawn from their
// boxes.
bool draw_unclamped(const VBMFrame &frame, const OsdCanvas &c, int64_t xa, int64_t ya, int64_t xb,
                    int64_t yb, int64_t lw, int pass, int32_t last, const LineColour &colour)
{
	const int64_t half = lw / 2;
	if (std::llabs(xb - xa) < 2 * lw)
		return false;
	const StepColumns columns{half, lw, c.width};
	auto draw = [&](int64_t lowest, int64_t highest, auto &&spans) {
		if (lowest - half < 0 || highest - half + lw - 1 > c.height - 1)
			return false;
		const OsdRows rows = osd_pass_rows(frame, pass, lowest - half,
		                                   highest - half + lw - 1, last, kUsPerRow);
		if (!rows.empty())
			fill_rows(c, spans, rows, colour);
		return true;
	};
	const float slope = line_slope(xa, ya, xb, yb);
	if (is_shallow(slope)) {
		const int64_t steps = std::llabs(xb - xa);
		const ShallowSteps line(xa, ya, xb, steps, slope);
		const int64_t first = line.row(0), last_row = line.row(steps - 1);
		return draw(std::min(first, last_row), std::max(first, last_row),
		            ShallowRows(line, xa, xb > xa ? 1 : -1, columns));
	}
	const int64_t end = yb > ya ? yb - 1 : yb + 1;
	return draw(std::min(ya, end), std::max(ya, end),
	            SteepRows(xa, ya, std::min(ya, end), std::max(ya, end), slope, columns));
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
	const int64_t xa = osd_clamp(x0 + ox, 0, c.width - 1),
	              ya = osd_clamp(y0 + oy, 0, c.height - 1);
	const int64_t xb = osd_clamp(x1 + ox, 0, c.width - 1),
	              yb = osd_clamp(y1 + oy, 0, c.height - 1);
	const int64_t lw = attr->line_width;
	const LineColour colour(osd_ayuv(static_cast<uint32_t>(attr->data)));
	if (draw_unclamped(*frame, c, xa, ya, xb, yb, lw, pass, *last_line, colour))
		return 0;
	thread_local std::vector<Box> boxes;
	boxes.clear();
	step_boxes(c, xa, ya, xb, yb, lw, boxes);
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
	if (boxes.size() == 1)
		fill_box(c, boxes.front(), rows, colour);
	else if (is_chain(boxes)) {
		if (boxes.front().top > boxes.back().top ||
		    (boxes.front().top == boxes.back().top &&
		     boxes.front().bottom > boxes.back().bottom))
			std::reverse(boxes.begin(), boxes.end());
		ChainRows chain(boxes);
		fill_rows(c, chain, rows, colour);
	} else
		fill_boxes(c, boxes, rows, colour);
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
