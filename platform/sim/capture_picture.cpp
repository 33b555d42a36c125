/*
 * Turns a sensor picture into the bytes of a channel's buffer, in two separate ways. CaptureWriter
 * precomputes which sensor column and row each output pixel comes from, then copies or converts a
 * rendered NV12 picture band by band. expected_frame asks the sensor for each pixel instead, so
 * the two results can be compared. Both pick the nearest lower sensor pixel without blending and
 * share the window, sampling and colour helpers. Buffers must hold capture_size_image bytes, which
 * for NV12 includes the padding rows.
 */
#include "platform/sim/capture_picture.h"

#include <algorithm>
#include <cstring>

namespace plat::sim {

namespace {

using namespace plat::video;

uint64_t align16(uint64_t value)
{
	// Rounds up to a multiple of 16: 1080 becomes 1088, and 1088 stays.
	return (value + 15) & ~uint64_t{15};
}

uint8_t clamp_byte(int value)
{
	return static_cast<uint8_t>(std::clamp(value, 0, 255));
}

// Output coordinate I of COUNT mapped into the window [START, START + SPAN).
int sample(int i, int count, int start, int span)
{
	// The division rounds down, so the result stays below START + SPAN: a span of 1920 onto 640
	// columns maps column 1 to 3 and column 639 to 1917. The product is 64-bit to avoid overflow.
	return start + static_cast<int>(int64_t{i} * span / count);
}

struct Window {
	int left, top, width, height;
};

Window window_of(const CaptureGeometry &g, int sensor_width, int sensor_height)
{
	if (g.crop)
		return {g.crop_left, g.crop_top, g.crop_width, g.crop_height};
	return {0, 0, sensor_width, sensor_height};
}

} // namespace

uint64_t capture_size_image(const CaptureGeometry &g)
{
	uint64_t w = static_cast<uint64_t>(g.width), h = static_cast<uint64_t>(g.height);
	switch (g.fourcc) {
	case kFourccNv12:
		// Luma and chroma both cover the padded height: 1920x1080 takes 1920 * 1088 * 3 / 2 =
		// 3133440 bytes.
		return w * align16(h) * 3 / 2;
	case kFourccYuyv:
	case kFourccUyvy:
	case kFourccBg12:
		return w * h * 2;
	case kFourccBgr3:
		return w * h * 3;
	case kFourccBgr4:
		return w * h * 4;
	default:
		return 0;
	}
}

uint64_t capture_bytes_per_line(const CaptureGeometry &g)
{
	uint64_t h = static_cast<uint64_t>(g.height);
	// For NV12 the padded rows and their chroma are divided out again, 3133440 / 1632 = 1920,
	// which leaves the luma stride. A zero height gives 0 instead of a division by zero.
	return h ? capture_size_image(g) / (g.fourcc == kFourccNv12 ? align16(h) * 3 / 2 : h) : 0;
}

void yuv_to_bgr(uint8_t y, uint8_t u, uint8_t v, uint8_t bgr[3])
{
	// The factors are scaled by 256, and adding 128 rounds before the shift. With neutral chroma
	// (128, 128), luma 16 gives 0 and luma 235 gives 65390 >> 8 = 255. Stronger colours can leave
	// the byte range, hence the clamp.
	int c = y - 16, d = u - 128, e = v - 128;
	bgr[0] = clamp_byte((298 * c + 516 * d + 128) >> 8);
	bgr[1] = clamp_byte((298 * c - 100 * d - 208 * e + 128) >> 8);
	bgr[2] = clamp_byte((298 * c + 409 * e + 128) >> 8);
}

CaptureWriter::CaptureWriter(const CaptureGeometry &geometry, int sensor_width, int sensor_height)
        : geometry_(geometry), sensor_width_(sensor_width), sensor_height_(sensor_height),
          x_map_(size_t(geometry.width)), y_map_(size_t(geometry.height))
{
	// The maps depend on the geometry and the sensor size alone, so one writer serves any number
	// of frames and bands.
	Window window = window_of(geometry, sensor_width, sensor_height);
	for (int x = 0; x < geometry.width; x++)
		x_map_[size_t(x)] = sample(x, geometry.width, window.left, window.width);
	for (int y = 0; y < geometry.height; y++)
		y_map_[size_t(y)] = sample(y, geometry.height, window.top, window.height);
}

void CaptureWriter::write_nv12(const uint8_t *luma, const uint8_t *chroma, uint8_t *out, int first,
                               int last) const
{
	const size_t w = size_t(geometry_.width), h = size_t(geometry_.height);
	const size_t padded = align16(h);
	const size_t sw = size_t(sensor_width_);
	for (int y = first; y < last; y++) {
		const uint8_t *src = luma + size_t(y_map_[size_t(y)]) * sw;
		uint8_t *dst = out + size_t(y) * w;
		for (size_t x = 0; x < w; x++)
			dst[x] = src[x_map_[x]];
	}
	uint8_t *out_chroma = out + w * padded;
	// Even bounds let bands meet exactly: rows 0 to 16 write chroma rows 0 to 8, and the next band
	// starts at 8. An odd bound would lose or repeat a chroma row.
	for (int cy = first / 2; cy < last / 2; cy++) {
		const uint8_t *src = chroma + size_t(y_map_[size_t(2 * cy)] / 2) * sw;
		uint8_t *dst = out_chroma + size_t(cy) * w;
		for (size_t cx = 0; cx < w / 2; cx++) {
			// Halving and doubling lands on the U byte of a pair: sensor column 7 reads bytes 6
			// and 7. Using the column directly could start on a V byte and swap the two.
			size_t from = size_t(x_map_[2 * cx] / 2) * 2;
			dst[2 * cx] = src[from];
			dst[2 * cx + 1] = src[from + 1];
		}
	}
	// Only the band that reaches the bottom writes the filler: for 1080 rows, 8 luma rows and 4
	// chroma rows.
	if (size_t(last) == h) {
		std::memset(out + h * w, kFillerByte, (padded - h) * w);
		std::memset(out_chroma + h / 2 * w, kFillerByte, (padded - h) / 2 * w);
	}
}

void CaptureWriter::write_rows(const uint8_t *sensor_nv12, uint8_t *out, int first, int last) const
{
	const uint8_t *luma = sensor_nv12;
	const uint8_t *chroma = sensor_nv12 + size_t(sensor_width_) * size_t(sensor_height_);
	const size_t w = size_t(geometry_.width), sw = size_t(sensor_width_);
	if (geometry_.fourcc == kFourccNv12) {
		write_nv12(luma, chroma, out, first, last);
		return;
	}
	for (int y = first; y < last; y++) {
		const uint8_t *src = luma + size_t(y_map_[size_t(y)]) * sw;
		// An odd output row takes its chroma from the even row above it, and the lambdas below do
		// the same for columns, so each 2x2 block shares one U and V.
		const uint8_t *src_chroma = chroma + size_t(y_map_[size_t(y & ~1)] / 2) * sw;
		auto u_at = [&](size_t x) {
			return src_chroma[size_t(x_map_[x & ~size_t{1}] / 2) * 2];
		};
		auto v_at = [&](size_t x) {
			return src_chroma[size_t(x_map_[x & ~size_t{1}] / 2) * 2 + 1];
		};
		switch (geometry_.fourcc) {
		case kFourccYuyv:
		case kFourccUyvy: {
			bool yuyv = geometry_.fourcc == kFourccYuyv;
			uint8_t *dst = out + size_t(y) * w * 2;
			// Two pixels share one U and V, stored as Y U Y V or U Y V Y. Reading column x + 1
			// relies on an even width.
			for (size_t x = 0; x < w; x += 2) {
				uint8_t quad[4];
				quad[yuyv ? 0 : 1] = src[x_map_[x]];
				quad[yuyv ? 2 : 3] = src[x_map_[x + 1]];
				quad[yuyv ? 1 : 0] = u_at(x);
				quad[yuyv ? 3 : 2] = v_at(x);
				std::memcpy(dst + 2 * x, quad, 4);
			}
			break;
		}
		case kFourccBgr3:
		case kFourccBgr4: {
			size_t step = geometry_.fourcc == kFourccBgr3 ? 3 : 4;
			uint8_t *dst = out + size_t(y) * w * step;
			for (size_t x = 0; x < w; x++) {
				yuv_to_bgr(src[x_map_[x]], u_at(x), v_at(x), dst + x * step);
				if (step == 4)
					dst[x * step + 3] = 0;
			}
			break;
		}
		case kFourccBg12: {
			uint8_t *dst = out + size_t(y) * w * 2;
			for (size_t x = 0; x < w; x++) {
				// The 8-bit luma becomes the upper bits of a 12-bit value, stored low byte first:
				// 0xAB becomes 0xAB0, written as B0 0A.
				uint16_t value = static_cast<uint16_t>(src[x_map_[x]] << 4);
				dst[2 * x] = static_cast<uint8_t>(value);
				dst[2 * x + 1] = static_cast<uint8_t>(value >> 8);
			}
			break;
		}
		default:
			break;
		}
	}
}

std::vector<uint8_t> expected_frame(const SimSensor &sensor, const SensorLook &look,
                                    const CaptureGeometry &g)
{
	// The vector starts zeroed, which supplies the fourth byte of each BGR4 pixel that the writer
	// sets explicitly. An unknown format gives an empty vector.
	std::vector<uint8_t> out(capture_size_image(g));
	Window window = window_of(g, sensor.width(), sensor.height());
	const size_t w = size_t(g.width), h = size_t(g.height);
	auto sx = [&](size_t x) { return sample(int(x), g.width, window.left, window.width); };
	auto sy = [&](size_t y) { return sample(int(y), g.height, window.top, window.height); };
	auto luma = [&](size_t x, size_t y) { return sensor.luma(sx(x), sy(y), look); };
	// The output's chroma sample (cx, cy) comes from the sensor chroma under output pixel
	// (2 cx, 2 cy).
	auto chroma = [&](size_t cx, size_t cy, int plane) {
		return sensor.chroma(sx(2 * cx) / 2, sy(2 * cy) / 2, plane, look);
	};
	switch (g.fourcc) {
	case kFourccNv12: {
		// Filling everything first leaves the filler in the padding rows once the loops have
		// overwritten the picture.
		std::fill(out.begin(), out.end(), kFillerByte);
		size_t chroma_start = w * align16(h);
		for (size_t y = 0; y < h; y++)
			for (size_t x = 0; x < w; x++)
				out[y * w + x] = luma(x, y);
		for (size_t cy = 0; cy < h / 2; cy++)
			for (size_t cx = 0; cx < w / 2; cx++)
				for (int plane = 0; plane < 2; plane++)
					out[chroma_start + cy * w + 2 * cx + size_t(plane)] =
					        chroma(cx, cy, plane);
		break;
	}
	case kFourccYuyv:
	case kFourccUyvy: {
		bool yuyv = g.fourcc == kFourccYuyv;
		for (size_t y = 0; y < h; y++)
			for (size_t x = 0; x < w; x += 2) {
				uint8_t *quad = &out[(y * w + x) * 2];
				quad[yuyv ? 0 : 1] = luma(x, y);
				quad[yuyv ? 2 : 3] = luma(x + 1, y);
				quad[yuyv ? 1 : 0] = chroma(x / 2, y / 2, 0);
				quad[yuyv ? 3 : 2] = chroma(x / 2, y / 2, 1);
			}
		break;
	}
	case kFourccBgr3:
	case kFourccBgr4: {
		size_t step = g.fourcc == kFourccBgr3 ? 3 : 4;
		// Halving x and y here and doubling them in the chroma lambda rounds down to even
		// coordinates, which matches the masking in write_rows.
		for (size_t y = 0; y < h; y++)
			for (size_t x = 0; x < w; x++)
				yuv_to_bgr(luma(x, y), chroma(x / 2, y / 2, 0),
				           chroma(x / 2, y / 2, 1), &out[(y * w + x) * step]);
		break;
	}
	case kFourccBg12:
		for (size_t y = 0; y < h; y++)
			for (size_t x = 0; x < w; x++) {
				uint16_t value = static_cast<uint16_t>(luma(x, y) << 4);
				out[(y * w + x) * 2] = static_cast<uint8_t>(value);
				out[(y * w + x) * 2 + 1] = static_cast<uint8_t>(value >> 8);
			}
		break;
	default:
		break;
	}
	return out;
}

} // namespace plat::sim
