// Bitmaps: each non-zero byte is a grey pixel, zero bytes let the frame show through.
#include <algorithm>

#include "common_vez/core/vez2.h"
#include "src/vov/osd/osd_draw.h"
#include "src/vov/osd/osd_frame_rows.h"
#include "src/vov/osd/osd_state.h"
#include "vov_log.h"

namespace vov::osd {

namespace {

namespace v2 = vez::v2;

constexpr uint8_t kGreyChroma = 128;
constexpr int kUsPerRow = 5;

// One row: N bitmap bytes SRC over the luma bytes LUMA and the chroma bytes UV of their columns.
void blit_row(const uint8_t *src, uint8_t *luma, uint8_t *uv, int64_t n)
{
	const v2::V16u8 zero = v2::splat_u8(0), grey = v2::splat_u8(kGreyChroma);
	int64_t i = 0;
	for (; i + int64_t(v2::kBytes) <= n; i += int64_t(v2::kBytes)) {
		v2::V16u8 b = v2::load_u8(src + i);
		v2::V16u8 clear = v2::cmpeq(b, zero);
		v2::store(v2::bit_or(b, v2::keep_where(clear, v2::load_u8(luma + i))), luma + i);
		v2::store(v2::bit_or(v2::keep_where(v2::bit_not(clear), grey),
		                     v2::keep_where(clear, v2::load_u8(uv + i))),
		          uv + i);
	}
	for (; i < n; i++) {
		if (src[i]) {
			luma[i] = src[i];
			uv[i] = kGreyChroma;
		}
	}
}

} // namespace

int osd_draw_bitmap(VBMFrame *frame, const OSDRgnAttr *attr, OSDGrpRgnSlot *slot, int pass)
{
	osd_record_line(*frame, pass, &slot->last_line);
	const OsdCanvas c = osd_canvas(*frame);
	auto outside = [](int32_t v, int64_t size) { return v < 0 || v > size - 1; };
	if (outside(attr->x0, c.width) || outside(attr->x1, c.width) ||
	    outside(attr->y0, c.height) || outside(attr->y1, c.height))
		VOV_LOG(VOV_LOG_WARN, kOsdTag,
		        "%s:srange((%d,%d),(%d,%d)) overflow the (w,h)=(%d,%d)\n", __func__,
		        attr->x0, attr->y0, attr->x1, attr->y1, frame->info.width,
		        frame->info.height);
	const auto *bits = reinterpret_cast<const uint8_t *>(attr->data);
	if (!bits)
		return 0;
	// The bitmap's own corner and row length: a clip hides pixels, it never shifts them.
	const int64_t ox = slot->attr.offset_x, oy = slot->attr.offset_y;
	const int64_t x_min = int64_t{std::min(attr->x0, attr->x1)} + ox;
	const int64_t x_max = int64_t{std::max(attr->x0, attr->x1)} + ox;
	const int64_t y_min = int64_t{std::min(attr->y0, attr->y1)} + oy;
	const int64_t y_max = int64_t{std::max(attr->y0, attr->y1)} + oy;
	const int64_t left = std::max<int64_t>(x_min, 0), right = std::min(x_max, c.width - 1);
	const int64_t top = std::max<int64_t>(y_min, 0), bottom = std::min(y_max, c.height - 1);
	if (left > right || top > bottom)
		return 0;
	OsdRows rows = osd_pass_rows(*frame, pass, top, bottom, slot->last_line, kUsPerRow);
	const int64_t row_bytes = x_max - x_min + 1;
	for (int64_t y = rows.first; y <= rows.last; y++)
		blit_row(bits + (y - y_min) * row_bytes + (left - x_min),
		         c.luma + y * c.stride + left, c.chroma + y / 2 * c.stride + left,
		         right - left + 1);
	return 0;
}

} // namespace vov::osd
