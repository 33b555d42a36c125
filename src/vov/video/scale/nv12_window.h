// The picture both scaling entries read and write: the source window (the whole source, or its crop
// window) and the packed destination, checked once, and the copy and row-duplication paths that
// both entries share.
#pragma once

#include <cstdint>

namespace vov::video {

struct Nv12Window {
	const uint8_t *luma;
	const uint8_t *chroma; // the window's first chroma row, at its left byte
	int64_t stride;        // of both planes: the source width
	int64_t width, height;
};

struct Nv12Destination {
	uint8_t *luma;
	uint8_t *chroma; // directly after the width x height luma bytes
	int64_t width, height;
};

struct Nv12ScaleArgs {
	const uint8_t *src;
	uint8_t *dst;
	int srcW, srcH, dstW, dstH;
	uint8_t cropEnable;
	int cropOffset, cropW, cropH;
	void *work;
};

// Fills the destination from the window through a table blend; the work buffer holds at least
// nv12_scale_work_bytes of the destination.
using Nv12Blend = void (*)(const Nv12Window &, const Nv12Destination &, void *work);

// The steps both entries share: the checks, the copy, the 1280x720 to 1280x960 row duplication, and
// BLEND for everything else. 0, or -1 with nothing written.
int nv12_scale_picture(const Nv12ScaleArgs &args, Nv12Blend blend);

} // namespace vov::video
