// The OSD regions the video road draws on its frames: a rectangle, a one-value bitmap, covers at
// alpha 255 and 128 and a picture, side by side in one band of the lower half, below the barcode
// bands of the simulated sensor's frames. Each box is a twentieth of the sensor's width (96 px at
// 1080p), so it stays at least 32 px and on the 16-px grid in a picture scaled to a third.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "vov_osd.h"

namespace mediasim {

// One region as registered: its attributes in the group, and the pixels its data names.
struct RoadRegion {
	OSDRgnAttr attr{};
	OSDGrpRgnAttr grp{};
	// A bitmap's bytes or a picture's pixels; empty for the others.
	std::vector<uint8_t> pixels;
	int handle = -1;
};

class RoadRegions {
public:
	enum Index : size_t { kRect, kBitmap, kCover, kHalfCover, kPicture };

	RoadRegions() = default;
	~RoadRegions() { remove(); }
	RoadRegions(const RoadRegions &) = delete;
	RoadRegions &operator=(const RoadRegions &) = delete;

	// Creates the regions for a sensor of WIDTH x HEIGHT and registers them on GROUP, shown;
	// false when a step fails, with what was made left for remove().
	bool add(int group, int width, int height);
	// Unregisters and deletes every region made. Safe to call twice.
	void remove();
	// Shows or hides region INDEX from the next frame drawn.
	bool show(Index index, bool shown);

	const std::vector<RoadRegion> &regions() const { return regions_; }

private:
	bool add_one(const OSDRgnAttr &attr, std::vector<uint8_t> pixels);

	int group_ = -1;
	std::vector<RoadRegion> regions_;
};

} // namespace mediasim
