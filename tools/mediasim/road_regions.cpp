/*
 * Builds five OSD regions of different kinds in one row, registers them on a group and keeps a
 * copy of what was set. add() lays out the boxes from the sensor size, and add_one() creates,
 * configures and registers each in turn, stopping at the first failure. The pixels stay in
 * regions_ as long as the regions exist, since their attributes hold the address.
 */
#include "tools/mediasim/road_regions.h"

#include <utility>

namespace mediasim {

namespace {

constexpr int kRegions = 5;
// Pixel-format codes: the rectangle's, and the BGRA of a cover's colour and a picture's pixels.
constexpr uint32_t kRectFormat = 8;
constexpr uint32_t kBgraFormat = 17;
constexpr uint32_t kLineWidth = 4;
constexpr uint8_t kBitmapValue = 200;

OSDGrpRgnAttr shown_at(int layer)
{
	OSDGrpRgnAttr grp{};
	grp.show = 1;
	grp.scale_x = 1.0f;
	grp.scale_y = 1.0f;
	grp.layer = layer;
	return grp;
}

// DATA is a colour for the rectangle and the covers; for a bitmap or a picture add_one() puts in
// the address of the pixels.
OSDRgnAttr box(uint32_t type, int left, int top, int width, int height, uint32_t format,
               uintptr_t data)
{
	OSDRgnAttr attr{};
	attr.type = type;
	attr.x0 = left;
	attr.y0 = top;
	// Corners are inclusive: a box at 96 that is 192 wide ends at 287.
	attr.x1 = left + width - 1;
	attr.y1 = top + height - 1;
	attr.pixel_format = format;
	attr.data = data;
	return attr;
}

// Opaque BGRA colour ramps over a SIDE x SIDE box.
std::vector<uint8_t> ramp_picture(int side)
{
	const size_t pixels = size_t(side) * size_t(side);
	std::vector<uint8_t> picture(pixels * 4);
	for (size_t pixel = 0; pixel < pixels; pixel++) {
		uint8_t *bgra = picture.data() + pixel * 4;
		// Blue rises by 2 per column and green by 2 per row, reaching 190 at a side of 96; beyond
		// 128 the values wrap.
		bgra[0] = uint8_t(pixel % size_t(side) * 2);
		bgra[1] = uint8_t(pixel / size_t(side) * 2);
		bgra[2] = 0x60;
		bgra[3] = 0xff;
	}
	return picture;
}

} // namespace

bool RoadRegions::add(int group, int width, int height)
{
	group_ = group;
	// Room for all regions up front keeps their addresses fixed while later ones are added.
	regions_.reserve(kRegions);
	// Rounded down to the 16-pixel grid: 1920 gives 96, while a width below 320 gives 0 and is
	// refused.
	const int u = width / 20 / 16 * 16;
	if (u <= 0)
		return false;
	// Rounded down to a multiple of the box: at a height of 1080, 540 becomes 480.
	const int top = height / 2 / u * u;
	OSDRgnAttr rect = box(OSD_RGN_RECT, u, top, 2 * u, u, kRectFormat, 0x00ffffff);
	rect.line_width = kLineWidth;
	return add_one(rect, {}) &&
	       add_one(box(OSD_RGN_BITMAP, 4 * u, top, u, u, 0, 0),
	               std::vector<uint8_t>(size_t(u) * size_t(u), kBitmapValue)) &&
	       add_one(box(OSD_RGN_COVER, 6 * u, top, u, u, kBgraFormat, 0xff2060c0), {}) &&
	       add_one(box(OSD_RGN_COVER, 8 * u, top, u, u, kBgraFormat, 0x80ffffff), {}) &&
	       add_one(box(OSD_RGN_PIC, 10 * u, top, u, u, kBgraFormat, 0), ramp_picture(u));
}

bool RoadRegions::add_one(const OSDRgnAttr &attr, std::vector<uint8_t> pixels)
{
	RoadRegion &region = regions_.emplace_back();
	region.attr = attr;
	// The layer is the region's position in the list, 0 to 4.
	region.grp = shown_at(int(regions_.size() - 1));
	region.pixels = std::move(pixels);
	if (!region.pixels.empty())
		region.attr.data = reinterpret_cast<uintptr_t>(region.pixels.data());
	region.handle = VOV_OSD_CreateRgn(nullptr);
	if (region.handle < 0) {
		// Without a handle there is nothing to delete. A failure further down keeps the entry, so
		// remove() can find it.
		regions_.pop_back();
		return false;
	}
	return VOV_OSD_SetRgnAttr(region.handle, &region.attr) == 0 &&
	       VOV_OSD_RegisterRgn(region.handle, group_, &region.grp) == 0;
}

void RoadRegions::remove()
{
	for (const RoadRegion &region : regions_) {
		VOV_OSD_UnRegisterRgn(region.handle, group_);
		VOV_OSD_DeleteRgn(region.handle);
	}
	// Cleared last, so the pixels outlive the regions that point to them.
	regions_.clear();
}

bool RoadRegions::show(Index index, bool shown)
{
	if (index >= regions_.size() ||
	    VOV_OSD_ShowRgn(regions_[index].handle, group_, shown ? 1 : 0) != 0)
		return false;
	// Updated only once the call has succeeded, so regions() tells what is really shown.
	regions_[index].grp.show = shown ? 1 : 0;
	return true;
}

} // namespace mediasim
