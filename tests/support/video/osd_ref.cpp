/*
 * Draws each shown region straight into the frame's bytes. osd_ref works out the frame's Geometry
 * once and hands it to one drawing function for each kind of region. Lines and rectangles end in
 * paint_box, bitmaps write their bytes directly, and covers and pictures go through ipu::compose
 * with a callback that supplies the colour of each pixel. Coordinates are widened to 64 bits
 * before offsets are added, and box corners are inclusive on both sides. The frame is changed in
 * place, so a later region works on what earlier ones left.
 */
#include "tests/support/video/osd_ref.h"

#include <algorithm>
#include <cmath>
#include <span>

#include "platform/sim/ipu_pixels.h"

namespace zercam::test::video {

namespace {

namespace ipu = plat::sim::ipu;

struct Geometry {
	int64_t w, h, stride, rows;
};

Geometry geometry(const RefFrame &f)
{
	// Rounds both sizes up to 16: a 1920 x 1080 frame has a stride of 1920 and 1088 rows, so its
	// chroma starts at byte 1920 * 1088.
	return {f.width, f.height, (f.width + 15) & ~15, (f.height + 15) & ~15};
}

int64_t clip(int64_t v, int64_t lo, int64_t hi)
{
	return std::min(std::max(v, lo), hi);
}

// Towards zero, saturating at the 32-bit range; NaN is 0.
int32_t whole32(float v)
{
	double d = std::trunc(double(v));
	if (std::isnan(d))
		return 0;
	return int32_t(std::min(std::max(d, -2147483648.0), 2147483647.0));
}

int64_t whole64(float v)
{
	// The bound of 9.0e18 lies just inside the 64-bit range, which keeps the cast defined for huge
	// or infinite values.
	double d = std::trunc(double(v));
	return std::isnan(d) ? 0 : int64_t(std::min(std::max(d, -9.0e18), 9.0e18));
}

// Fills the box with both corners included and checks no bounds, so callers clip first. One chroma
// pair serves a 2 x 2 block: a box that starts at an odd column or row also recolours the
// neighbours sharing that pair.
void paint_box(const RefFrame &f, const Geometry &g, int64_t left, int64_t top, int64_t right,
               int64_t bottom, ipu::Yuva c)
{
	for (int64_t y = top; y <= bottom; y++)
		for (int64_t x = left; x <= right; x++) {
			f.nv12[y * g.stride + x] = c.y;
			uint8_t *uv =
			        f.nv12 + g.stride * g.rows + (y / 2) * g.stride + (x & ~int64_t{1});
			uv[0] = c.u;
			uv[1] = c.v;
		}
}

// Draws a line as a row of overlapping squares with sides of line_width, or as one upright box
// when it is steep and narrow. Other pixel formats than 8 and a zero width draw nothing.
void ref_line(const RefFrame &f, const Geometry &g, const OSDRgnAttr &a, const OSDGrpRgnAttr &s)
{
	if (a.x0 == a.x1 && a.y0 == a.y1)
		return;
	if (a.pixel_format != 8 || a.line_width == 0)
		return;
	uint32_t c = uint32_t(a.data);
	ipu::Yuva colour = ipu::rgb_to_yuv((c >> 16) & 255, (c >> 8) & 255, c & 255, 255);
	// Only the coordinate is scaled and truncated; the offset is added unscaled, and the clip
	// comes last. With x0 = 101, scale 0.5 and offset 10 this gives 50 + 10 = 60.
	int64_t xa = clip(int64_t{whole32(float(a.x0) * s.scale_x)} + s.offset_x, 0, g.w - 1);
	int64_t ya = clip(int64_t{whole32(float(a.y0) * s.scale_y)} + s.offset_y, 0, g.h - 1);
	int64_t xb = clip(int64_t{whole32(float(a.x1) * s.scale_x)} + s.offset_x, 0, g.w - 1);
	int64_t yb = clip(int64_t{whole32(float(a.y1) * s.scale_y)} + s.offset_y, 0, g.h - 1);
	const int64_t lw = a.line_width, half = lw / 2;
	auto square = [&](int64_t x, int64_t y) {
		// The far edges are measured from the clipped near ones, so a square at the left border
		// keeps its full width: x = 0 with width 4 covers columns 0 to 3, not 0 and 1.
		int64_t left = clip(x - half, 0, g.w - 1), top = clip(y - half, 0, g.h - 1);
		paint_box(f, g, left, top, clip(left + lw - 1, 0, g.w - 1),
		          clip(top + lw - 1, 0, g.h - 1), colour);
	};
	// A horizontal span under twice the width becomes one box around the middle column. With width
	// 4, xa = 10 and xb = 16, it covers columns 11 to 14. For positive widths this also keeps xb -
	// xa from being zero in the division below.
	if ((xb > xa ? xb - xa : xa - xb) < 2 * lw) {
		int64_t left = clip((xa + xb) / 2 - half, 0, g.w - 1);
		int64_t top = clip(std::min(ya, yb) - half, 0, g.h - 1);
		int64_t bottom = clip(std::max(ya, yb) - half + lw - 1, 0, g.h - 1);
		if (bottom >= top)
			paint_box(f, g, left, top, clip(left + lw - 1, 0, g.w - 1), bottom, colour);
		return;
	}
	float slope = float(double(yb - ya) / double(xb - xa));
	// Steps along the axis with the longer span so the squares leave no gaps. The loop stops
	// before the end point, which gets no square of its own. From (0, 0) to (10, 5) the slope is
	// 0.5, and k = 3 lands on y = 1.
	if (std::fabs(std::trunc(slope)) < 1.0f) {
		for (int64_t k = 0; k != xb - xa; k += xb > xa ? 1 : -1)
			square(xa + k, whole64(float(ya) + float(k) * slope));
	} else {
		for (int64_t k = 0; k != yb - ya; k += yb > ya ? 1 : -1)
			square(whole64(float(k) / slope + float(xa)), ya + k);
	}
}

void ref_rect(const RefFrame &f, const Geometry &g, const OSDRgnAttr &a, const OSDGrpRgnAttr &s)
{
	if (a.x0 == a.x1 && a.y0 == a.y1)
		return;
	const int32_t corners[4][4] = {{a.x0, a.y0, a.x1, a.y0},
	                               {a.x0, a.y0, a.x0, a.y1},
	                               {a.x0, a.y1, a.x1, a.y1},
	                               {a.x1, a.y0, a.x1, a.y1}};
	// Each side goes through ref_line, which scales and clips it on its own. When y0 equals y1,
	// the two upright sides are single points and are dropped there.
	for (const auto &e : corners) {
		OSDRgnAttr edge = a;
		edge.x0 = e[0];
		edge.y0 = e[1];
		edge.x1 = e[2];
		edge.y1 = e[3];
		ref_line(f, g, edge, s);
	}
}

struct Extent {
	int64_t x_min, y_min, x_max, y_max;
};

// Takes the corners in either order and, unlike ref_line, applies no scale.
Extent extent(const OSDRgnAttr &a, const OSDGrpRgnAttr &s)
{
	return {int64_t{std::min(a.x0, a.x1)} + s.offset_x,
	        int64_t{std::min(a.y0, a.y1)} + s.offset_y,
	        int64_t{std::max(a.x0, a.x1)} + s.offset_x,
	        int64_t{std::max(a.y0, a.y1)} + s.offset_y};
}

void ref_bitmap(const RefFrame &f, const Geometry &g, const RefRegion &r)
{
	if (!r.pixels)
		return;
	Extent e = extent(r.attr, r.grp);
	// The row length comes from the unclipped extent, so a bitmap partly outside the frame still
	// reads the right bytes for its visible part.
	int64_t row_bytes = e.x_max - e.x_min + 1;
	for (int64_t y = 0; y < g.h; y++)
		for (int64_t x = 0; x < g.w; x++) {
			if (x < e.x_min || x > e.x_max || y < e.y_min || y > e.y_max)
				continue;
			uint8_t b = r.pixels[(y - e.y_min) * row_bytes + (x - e.x_min)];
			// A zero byte leaves the pixel untouched; other values become its luma directly.
			if (b) {
				f.nv12[y * g.stride + x] = b;
				// Only the chroma byte in the pixel's own column turns neutral: U for an even x, V
				// for an odd one.
				f.nv12[g.stride * g.rows + (y / 2) * g.stride + x] = 128;
			}
		}
}

uint32_t picture_format(int chip, uint32_t pixel_format)
{
	if (chip >= 0 && chip <= 2)
		return 5;
	if (chip < 3 || chip > 20)
		return 0;
	switch (pixel_format) {
	case 0:
		return 19;
	case 10:
		return 24;
	case 11:
		return 25;
	case 14:
		return 9;
	case 15:
		return 1;
	case 16:
		return 8;
	case 21:
		return 6;
	case 25:
		return 26;
	default:
		return 5;
	}
}

void ref_layer(const RefFrame &f, const Geometry &g, int chip, const RefRegion &r)
{
	const OSDRgnAttr &a = r.attr;
	Extent e = extent(a, r.grp);
	int64_t left = clip(e.x_min, 0, g.w - 1), right = clip(e.x_max, 0, g.w - 1);
	int64_t top = clip(e.y_min, 0, g.h - 1), bottom = clip(e.y_max, 0, g.h - 1);
	// A region wholly outside clips to one border, as columns 2000 to 2100 both become 1919 in a
	// 1920-wide frame, and is skipped here. So is one whose visible part is a single column or
	// row.
	if (left == right || top == bottom)
		return;
	std::span<uint8_t> frame(f.nv12, size_t(g.stride * g.rows * 3 / 2));
	ipu::Placement place{uint32_t(left), uint32_t(top), uint32_t(right - left + 1),
	                     uint32_t(bottom - top + 1)};
	if (a.type == OSD_RGN_COVER) {
		if (a.pixel_format != 17)
			return;
		uint32_t c = uint32_t(a.data);
		int64_t alpha = c >> 24;
		// Scales by (global_alpha + 1) / 256, rounding down: 255 with a global alpha of 127 gives
		// 127.
		if (r.grp.alpha_enable > 0)
			alpha = clip((alpha * (int64_t{r.grp.global_alpha} + 1)) >> 8, 0, 255);
		ipu::Yuva colour =
		        ipu::rgb_to_yuv((c >> 16) & 255, (c >> 8) & 255, c & 255, int(alpha));
		ipu::compose(frame, uint32_t(g.stride), uint32_t(g.rows), place, place.x, place.y,
		             [&](uint32_t, uint32_t) { return colour; });
		return;
	}
	uint32_t format = picture_format(chip, a.pixel_format);
	if (!ipu::format_bits(format) || !r.pixels)
		return;
	bool native = chip >= 3 && chip <= 20;
	// Bit 0x100 marks a picture that keeps its own alpha. Chips 0 to 2 never get the bit, but the
	// native test below keeps the global alpha from them too.
	uint32_t param =
	        uint32_t(r.grp.global_alpha) | (native && r.grp.alpha_enable <= 0 ? 0x100 : 0);
	bool global = native && !(param & 0x100);
	uint32_t w = uint32_t(e.x_max - e.x_min + 1), h = uint32_t(e.y_max - e.y_min + 1);
	std::span<const uint8_t> picture(r.pixels, size_t(ipu::picture_bytes(format, w, h)));
	ipu::compose(frame, uint32_t(g.stride), uint32_t(g.rows), place, place.x, place.y,
	             [&](uint32_t col, uint32_t row) {
		             // The callback counts from the clipped corner, so the cut-off part is added
		             // back: with x_min = -10 and left = 0, column 0 reads picture column 10.
		             ipu::Yuva p = ipu::picture_pixel(format, picture, w, h,
		                                              uint32_t(col + left - e.x_min),
		                                              uint32_t(row + top - e.y_min));
		             if (global)
			             p.a = uint8_t((p.a * (param & 0xff) + 127) / 255);
		             return p;
	             });
}

} // namespace

void osd_ref(RefFrame frame, int chip, const std::vector<RefRegion> &regions)
{
	const Geometry g = geometry(frame);
	for (const RefRegion &r : regions) {
		if (!r.grp.show)
			continue;
		if (r.attr.type == OSD_RGN_LINE)
			ref_line(frame, g, r.attr, r.grp);
		else if (r.attr.type == OSD_RGN_RECT)
			ref_rect(frame, g, r.attr, r.grp);
		else if (r.attr.type == OSD_RGN_BITMAP)
			ref_bitmap(frame, g, r);
	}
	for (const RefRegion &r : regions)
		if (r.grp.show && (r.attr.type == OSD_RGN_COVER || r.attr.type == OSD_RGN_PIC ||
		                   r.attr.type == OSD_RGN_PIC_RMEM))
			ref_layer(frame, g, chip, r);
}

} // namespace zercam::test::video
