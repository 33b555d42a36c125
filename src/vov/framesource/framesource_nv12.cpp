/*
 * Measures, pads, shifts and converts NV12 frames. Rows are exactly the width in bytes, and chroma
 * starts after the luma height rounded up to 16 rows, so each function has to derive the same
 * plane offset. Padding and shifting work in place on the caller's memory, while the YUYV
 * conversion writes to a second buffer. The functions share no state and take no lock.
 */
#include "src/vov/framesource/framesource_nv12.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "src/vov/framesource/framesource_hooks.h"

namespace vov::fs {

namespace {

constexpr uint8_t kBlackLuma = 0;
constexpr uint8_t kBlackChroma = 128;

int64_t nv12_align16(int64_t value)
{
	return (value + 15) / 16 * 16;
}

uint8_t *chroma_plane(const Nv12Frame &frame)
{
	return frame.data + nv12_align16(frame.height) * frame.width;
}

// One plane of ROWS rows of WIDTH bytes: the picture moves DX bytes and DY rows, FILL covers the
// rest.
void move_plane(uint8_t *plane, size_t width, int rows, int64_t dx, int64_t dy, uint8_t fill)
{
	// Limiting both shifts to the plane keeps every length below from going negative; a shift of a
	// full height or width leaves only fill.
	size_t a = static_cast<size_t>(std::min<int64_t>(std::abs(dy), rows));
	size_t b =
	        static_cast<size_t>(std::min<int64_t>(std::abs(dx), static_cast<int64_t>(width)));
	size_t kept = static_cast<size_t>(rows) - a;
	if (dy > 0) {
		std::memmove(plane + a * width, plane, kept * width);
		std::memset(plane, fill, a * width);
	} else if (dy < 0) {
		std::memmove(plane, plane + a * width, kept * width);
		std::memset(plane + kept * width, fill, a * width);
	}
	if (b == 0)
		return;
	// Only rows that still hold picture move sideways. After a move down they start below the
	// filled band, which is black already.
	uint8_t *row = plane + (dy > 0 ? a * width : 0);
	for (size_t r = 0; r < kept; r++, row += width) {
		if (dx > 0) {
			std::memmove(row + b, row, width - b);
			std::memset(row, fill, b);
		} else {
			std::memmove(row, row + b, width - b);
			std::memset(row + width - b, fill, b);
		}
	}
}

} // namespace

int64_t nv12_span(int width, int height)
{
	return int64_t{width} * nv12_align16(height) * 3 / 2;
}

void fill_filler_rows(const Nv12Frame &frame)
{
	int h = frame.height;
	size_t w = static_cast<size_t>(frame.width);
	// A height of 1080 aligns to 1088, so 8 luma rows and 4 chroma rows are repeated.
	int pad = static_cast<int>(nv12_align16(h)) - h;
	if (pad == 0 || h < 2)
		return;
	const uint8_t *last = frame.data + static_cast<size_t>(h - 1) * w;
	for (int r = 0; r < pad; r++)
		std::memcpy(frame.data + static_cast<size_t>(h + r) * w, last, w);
	uint8_t *chroma = chroma_plane(frame);
	const uint8_t *last_chroma = chroma + static_cast<size_t>(h / 2 - 1) * w;
	for (int r = 0; r < pad / 2; r++)
		std::memcpy(chroma + static_cast<size_t>(h / 2 + r) * w, last_chroma, w);
}

void move_frame(const Nv12Frame &frame, int offx, int offy)
{
	size_t w = static_cast<size_t>(frame.width);
	int h = frame.height;
	move_plane(frame.data, w, h, offx, offy, kBlackLuma);
	// Chroma rows cover two picture rows and chroma pairs two columns: half a row or a lone
	// byte would splice rows or swap U and V.
	int64_t pairs = std::abs(int64_t{offx}) & ~int64_t{1};
	// With offx -5 and offy -3, luma moves 5 columns and 3 rows, chroma 4 bytes and 1 row.
	move_plane(chroma_plane(frame), w, h / 2, offx > 0 ? pairs : -pairs, int64_t{offy} / 2,
	           kBlackChroma);
}

} // namespace vov::fs

int nv12_to_yuyv422(const uint8_t *src, uint8_t *dst, int width, int rows)
{
	if (!src || !dst || width < 0 || rows < 0)
		return -1;
	size_t w = static_cast<size_t>(width);
	const uint8_t *chroma = src + static_cast<size_t>((rows + 15) / 16 * 16) * w;
	for (int r = 0; r < rows; r++) {
		const uint8_t *y = src + static_cast<size_t>(r) * w;
		// Two picture rows share one chroma row, so rows 0 and 1 both read chroma row 0.
		const uint8_t *c = chroma + static_cast<size_t>(r / 2) * w;
		// Two pixels become the four bytes Y0 U Y1 V; the last column of an odd width is dropped.
		for (size_t j = 0; j < w / 2; j++) {
			dst[4 * j] = y[2 * j];
			dst[4 * j + 1] = c[2 * j];
			dst[4 * j + 2] = y[2 * j + 1];
			dst[4 * j + 3] = c[2 * j + 1];
		}
		dst += w / 2 * 4;
	}
	return 0;
}
