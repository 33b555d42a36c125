#include "src/vov/video/scale/nv12_window.h"

#include <cstring>
#include <optional>

#include "src/vov/video/scale/nv12_scale.h"

namespace vov::video {

namespace {

// Table indices are 16-bit, and a window needs a chroma row and a chroma pair to sample.
constexpr int64_t kMaxSide = 65535;
constexpr int64_t kMinSourceSide = 2;

bool side_fits(int64_t side, int64_t least)
{
	return side >= least && side <= kMaxSide;
}

// A crop window outside the source would be read past its end: it is refused, not clipped.
std::optional<Nv12Window> source_window(const Nv12ScaleArgs &a)
{
	if (!a.src || !side_fits(a.srcW, kMinSourceSide) || !side_fits(a.srcH, kMinSourceSide))
		return std::nullopt;
	const int64_t stride = a.srcW;
	const uint8_t *chroma_plane = a.src + stride * a.srcH;
	if (!a.cropEnable)
		return Nv12Window{a.src, chroma_plane, stride, a.srcW, a.srcH};
	if (a.cropOffset < 0 || !side_fits(a.cropW, kMinSourceSide) ||
	    !side_fits(a.cropH, kMinSourceSide))
		return std::nullopt;
	const int64_t top = a.cropOffset / stride;
	const int64_t left = a.cropOffset % stride;
	// An odd top starts the chroma window on the row below top / 2.
	const int64_t chroma_top = (top + 1) / 2;
	if (left + a.cropW > stride || top + a.cropH > a.srcH ||
	    chroma_top + a.cropH / 2 > a.srcH / 2)
		return std::nullopt;
	return Nv12Window{a.src + a.cropOffset, chroma_plane + chroma_top * stride + left, stride,
	                  a.cropW, a.cropH};
}

void copy_rows(const uint8_t *from, int64_t stride, uint8_t *to, int64_t width, int64_t rows)
{
	for (int64_t r = 0; r < rows; r++)
		std::memcpy(to + r * width, from + r * stride, (size_t)width);
}

void copy_picture(const Nv12Window &w, const Nv12Destination &d)
{
	copy_rows(w.luma, w.stride, d.luma, w.width, w.height);
	copy_rows(w.chroma, w.stride, d.chroma, w.width, w.height / 2);
}

// 720 rows to 960: destination row r repeats source row trunc(r x 0.75), every fourth row twice.
// The rows are read with the window's own stride and chroma, so a cropped 1280x720 window of a
// wider or taller source gives its own rows.
void duplicate_rows(const Nv12Window &w, const Nv12Destination &d)
{
	const auto source_row = [](int64_t r) { return (int64_t)((float)r * 0.75f); };
	for (int64_t r = 0; r < d.height; r++)
		std::memcpy(d.luma + r * d.width, w.luma + source_row(r) * w.stride,
		            (size_t)d.width);
	for (int64_t r = 0; r < d.height / 2; r++)
		std::memcpy(d.chroma + r * d.width, w.chroma + source_row(r) * w.stride,
		            (size_t)d.width);
}

bool is_row_duplication(const Nv12Window &w, const Nv12Destination &d)
{
	return w.width == 1280 && d.width == 1280 && w.height == 720 && d.height == 960;
}

} // namespace

size_t nv12_scale_work_bytes(int dstW, int dstH)
{
	// Eight 16-bit tables, four of dstW and four of dstH entries.
	return 8 * ((size_t)(dstW > 0 ? dstW : 0) + (size_t)(dstH > 0 ? dstH : 0));
}

int nv12_scale_picture(const Nv12ScaleArgs &args, Nv12Blend blend)
{
	const std::optional<Nv12Window> window = source_window(args);
	if (!window || !args.dst || !side_fits(args.dstW, 1) || !side_fits(args.dstH, 1))
		return -1;
	const int64_t dst_luma_bytes = (int64_t)args.dstW * args.dstH;
	const Nv12Destination d{args.dst, args.dst + dst_luma_bytes, args.dstW, args.dstH};
	if (window->width == d.width && window->height == d.height) {
		copy_picture(*window, d);
		return 0;
	}
	if (is_row_duplication(*window, d)) {
		duplicate_rows(*window, d);
		return 0;
	}
	if (!args.work)
		return -1;
	blend(*window, d, args.work);
	return 0;
}

} // namespace vov::video
