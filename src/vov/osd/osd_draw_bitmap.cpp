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

// One bitmap row SRC over N luma bytes LUMA, and with it the row SRC2 over LUMA2 when the two
// share the chroma row UV (else SRC2 is null): each non-zero byte is taken, and a column turns
// grey where either row is non-zero, so a chroma row is written once for its two luma rows.
void blit_rows(const uint8_t *src, uint8_t *luma, const uint8_t *src2, uint8_t *luma2, uint8_t *uv,
               int64_t n)
{
	const v2::V16u8 zero = v2::splat_u8(0), grey = v2::splat_u8(kGreyChroma);
	auto blit = [&](const uint8_t *s, uint8_t *l, int64_t i) {
		v2::V16u8 b = v2::load_u8(s + i);
		v2::V16u8 clear = v2::cmpeq(b, zero);
		v2::store(v2::bit_or(b, v2::keep_where(clear, v2::load_u8(l + i))), l + i);
		return clear;
	};
	int64_t i = 0;
	for (; i + int64_t(v2::kBytes) <= n; i += int64_t(v2::kBytes)) {
		v2::V16u8 clear = blit(src, luma, i);
		if (src2)
			clear = v2::bit_and(clear, blit(src2, luma2, i));
		v2::V16u8 keep = v2::bit_xor(v2::load_u8(uv + i), grey);
		v2::store(v2::bit_xor(v2::keep_where(clear, keep), grey), uv + i);
	}
	for (; i < n; i++) {
		bool drawn = src[i] != 0;
		if (drawn)
			luma[i] = src[i];
		if (src2 && src2[i]) {
			luma2[i] = src2[i];
			drawn = true;
		}
		if (drawn)
			uv[i] = kGreyChroma;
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
	const int64_t n = right - left + 1;
	auto src = [&](int64_t y) { return bits + (y - y_min) * row_bytes + (left - x_min); };
	for (int64_t y = rows.first; y <= rows.last; y++) {
		uint8_t *luma = c.luma + y * c.stride + left,
		        *uv = c.chroma + y / 2 * c.stride + left;
		if (y % 2 == 0 && y < rows.last) {
			blit_rows(src(y), luma, src(y + 1), luma + c.stride, uv, n);
			y++;
		} else {
			blit_rows(src(y), luma, nullptr, nullptr, uv, n);
		}
	}
	return 0;
}

} // namespace vov::osd
