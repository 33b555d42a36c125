/*
 * Copies a frame's picture without alignment rows by describing it as a list of byte ranges and
 * joining them. The pixel format chooses the ranges, and one bounded copy loop serves them all.
 * Nothing is locked here, so the caller keeps the frame's memory valid during the copy.
 */
#include "src/vov/framesource/framesource_pack.h"

#include <algorithm>
#include <cstring>
#include <initializer_list>

#include "platform/video_records.h"
#include "src/vov/framesource/framesource_format.h"

namespace vov::fs {

namespace {

constexpr uint32_t kFourccNv21 = plat::video::fourcc('N', 'V', '2', '1');

struct Segment {
	int64_t offset;
	int64_t length;
};

// Copies the segments of the frame in order, end to end, until CAPACITY bytes are written; a
// segment is cut where the frame's memory ends.
int64_t copy_segments(const FrameInfo &info, std::initializer_list<Segment> segments, uint8_t *dst,
                      int64_t capacity)
{
	const auto *src = static_cast<const uint8_t *>(info.virAddr);
	int64_t size = std::max<int64_t>(info.size, 0);
	int64_t written = 0;
	for (const Segment &segment : segments) {
		// Zero when the segment starts at or past the end of the frame. Offsets rise within each
		// list, so stopping at the first empty segment loses nothing.
		int64_t available = std::clamp<int64_t>(size - segment.offset, 0, segment.length);
		int64_t length = std::min(available, capacity - written);
		if (length <= 0)
			break;
		std::memcpy(dst + written, src + segment.offset, static_cast<size_t>(length));
		written += length;
	}
	return written;
}

int64_t pack_align16(int64_t value)
{
	return (value + 15) / 16 * 16;
}

} // namespace

bool is_nv12(const FrameInfo &info)
{
	uint32_t pixfmt = static_cast<uint32_t>(info.pixfmt);
	return pixfmt == plat::video::kFourccNv12 || pixfmt == kFourccNv21;
}

int64_t pack_nv12(const FrameInfo &info, uint8_t *dst, int64_t capacity)
{
	int64_t w = std::max(info.width, 0);
	int64_t h = std::max(info.height, 0);
	// At 1920 x 1080 luma is 2073600 bytes from 0 and chroma 1036800 bytes from 1088 * 1920 =
	// 2088960, which packs to 3110400 bytes.
	return copy_segments(info, {{0, w * h}, {pack_align16(h) * w, w * h / 2}}, dst, capacity);
}

int64_t pack_for_queue(const FrameInfo &info, uint8_t *dst, int64_t capacity)
{
	int64_t w = std::max(info.width, 0);
	int64_t h = std::max(info.height, 0);
	if (is_nv12(info))
		return pack_nv12(info, dst, capacity);
	if (info.pixfmt == kPixFmtHsv) {
		int64_t plane = w * pack_align16(h);
		// The first plane has two bytes per pixel, so the others start at two and three aligned
		// planes. At 640 x 360 a plane is 640 * 368 = 235520 bytes, the offsets are 0, 471040 and
		// 706560, and 921600 bytes are packed.
		return copy_segments(info, {{0, w * h * 2}, {2 * plane, w * h}, {3 * plane, w * h}},
		                     dst, capacity);
	}
	if (info.pixfmt == kPixFmtRgba)
		return copy_segments(info, {{0, w * h * 4}}, dst, capacity);
	return copy_segments(info, {{0, info.size}}, dst, capacity);
}

} // namespace vov::fs
