// The drawing steps on real frames: golden pixels of lines, rectangles and bitmaps, the layers
// handed to the simulated image-processing unit, and two-pass drawing of frames still being
// written.
// The unit's records before the frame's header, which defines some of their names as macros.
#include "tests/vov/osd/osd_fixture.h"

#include <sys/stat.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>
#include <string>
#include <vector>

#include "platform/fixed_path.h"
#include "platform/sim/board_registers.h"
#include "src/vov/core/chip_identity.h"

#include "src/vov/osd/osd_draw.h"
#include "src/vov/osd/osd_frame_rows.h"
#include "src/vov/osd/osd_group.h"
#include "src/vov/osd/osd_layer_words.h"
#include "tests/support/capture.h"
#include "tests/support/video/osd_ref.h"
#include "tests/vov/osd/osd_draw_frame.h"
#include "vov_system_util.h"

namespace vov::osd {
namespace {

using zercam::test::DrawFrame;
using zercam::test::kMarkChroma;
using zercam::test::kMarkLuma;
using zercam::test::osd_board;
using zercam::test::printed_by;

// In the conversion these tests expect, this colour becomes luma 219 with neutral chroma 128,
// which is why 219 appears in the checks below.
constexpr uint32_t kWhite = 0x00ffffff;

// Shown, unscaled and unmoved unless told otherwise. The remaining fields stay zero, so global
// alpha is off and the layer is 0.
OSDGrpRgnAttr shown_attr(int32_t ox = 0, int32_t oy = 0, float sx = 1.0f, float sy = 1.0f)
{
	OSDGrpRgnAttr attr{};
	attr.show = 1;
	attr.offset_x = ox;
	attr.offset_y = oy;
	attr.scale_x = sx;
	attr.scale_y = sy;
	return attr;
}

// The width has no default because it decides how far the drawing reaches beyond the corners.
Rgn line(int32_t x0, int32_t y0, int32_t x1, int32_t y1, uint32_t width, uint32_t format = 8,
         uint32_t colour = kWhite)
{
	Rgn attr = rgn(OSD_RGN_LINE, x0, y0, x1, y1, format, colour);
	attr.line_width = width;
	return attr;
}

// The edges are inclusive, so {9, 19, 29, 20} is 21 columns by 2 rows. A left above the right
// makes the box empty.
struct Box {
	int left, top, right, bottom;
};

// Every luma byte of FRAME's W x H is Y inside BOX and the marker outside; none when BOX is
// empty.
void expect_only_box(const DrawFrame &frame, int w, int h, Box box, uint8_t y)
{
	// Mismatches are counted and checked once, so a wrongly placed shape gives one failure instead
	// of thousands.
	int wrong = 0;
	for (int row = 0; row < h; row++)
		for (int x = 0; x < w; x++) {
			bool inside = x >= box.left && x <= box.right && row >= box.top &&
			              row <= box.bottom;
			wrong += frame.luma(x, row) != (inside ? y : kMarkLuma);
		}
	EXPECT_EQ(wrong, 0);
}

class OsdDrawTest : public OsdFixture {
protected:
	// This style starts the test binary again for a death test's child instead of going on in a
	// fork, so the child runs SetUp itself and inherits no half-copied threads or locks.
	OsdDrawTest() { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
	void SetUp() override
	{
		OsdFixture::SetUp();
		// The tests index runs() from 0 and compare run counts with exact numbers, so they need a
		// unit that has recorded nothing yet.
		osd_board().new_ipu();
		// The real drawing steps are installed here, since the tests look at pixels. The order is
		// line, rectangle, bitmap, then the step that handles covers and pictures.
		osd_set_drawers(
		        {osd_draw_line, osd_draw_rect, osd_draw_bitmap, OSD_Draw_Layer_Cover_Pic});
		ASSERT_EQ(VOV_OSD_CreateGroup(0), 0);
		// Without the start, osd_draw_group would draw nothing for the group.
		ASSERT_EQ(VOV_OSD_Start(0), 0);
	}
	void TearDown() override
	{
		// The group goes while the device still exists, as the base TearDown ends the device.
		VOV_OSD_DestroyGroup(0);
		// Whatever the unit prints while closing is captured and dropped here, which keeps it out
		// of the test output.
		printed_by([] { ipu_deinit(); });
		OsdFixture::TearDown();
	}

	// Makes a region that group 0 draws on the next pass, and returns its handle. The checks are
	// EXPECT because an ASSERT cannot be used in a function that returns a value. Regions
	// registered one after another are drawn in that order, since registration appends to the
	// group's list.
	static int region(const OSDRgnAttr &attr, const OSDGrpRgnAttr &grp = shown_attr())
	{
		int h = VOV_OSD_CreateRgn(nullptr);
		EXPECT_EQ(VOV_OSD_SetRgnAttr(h, &attr), 0);
		EXPECT_EQ(VOV_OSD_RegisterRgn(h, 0, &grp), 0);
		return h;
	}
	// Calls the group's pass directly on the test's thread, so the pixels and the unit's records
	// can be read as soon as it returns.
	static void draw(DrawFrame &frame, int pass = 0)
	{
		osd_draw_group(ctx().device->groups[0], frame.frame(), pass);
	}
	static plat::sim::IpuDevice &unit() { return osd_board().ipu(); }
};

struct LineCase {
	const char *name;
	Rgn attr;
	Box drawn; // left > right: nothing
};

TEST_F(OsdDrawTest, LinesFillTheUnionOfTheirBoxes)
{
	// The width is spread around the line. Width 2 at row 20 covers rows 19 to 20, width 3 at row
	// 3 covers rows 2 to 4, and width 4 at column 50 covers columns 48 to 51. The vertical line
	// also grows past its ends, from 10 - 2 = 8 to 40 + 1 = 41. A point, a zero width and format 7
	// must leave the frame untouched.
	const LineCase cases[] = {
	        {"horizontal width 2", line(10, 20, 30, 20, 2), {9, 19, 29, 20}},
	        {"vertical width 4", line(50, 10, 50, 40, 4), {48, 8, 51, 41}},
	        {"a point", line(5, 5, 5, 5, 3), {1, 1, 0, 0}},
	        {"width 0", line(10, 20, 30, 20, 0), {1, 1, 0, 0}},
	        {"format 7", line(10, 20, 30, 20, 2, 7), {1, 1, 0, 0}},
	        {"clamped at the frame's edge", line(-10, 3, 200, 3, 3), {0, 2, 63, 4}},
	};
	for (const LineCase &c : cases) {
		SCOPED_TRACE(c.name);
		// A new frame for each case, as the check also demands the marker everywhere outside the
		// box.
		DrawFrame frame(64, 48);
		OSDGrpRgnAttr grp = shown_attr();
		int last = 0;
		osd_draw_line(frame.frame(), c.attr, &grp, &last, 0);
		expect_only_box(frame, 64, 48, c.drawn, 219);
		if (c.drawn.left <= c.drawn.right) {
			// The two chroma bytes of a pixel pair lie next to each other, starting at an even
			// column. For a left edge of 9 the pair starts at 8, so bytes 8 and 9 are read, and
			// both are 128 for white.
			EXPECT_EQ(frame.chroma(c.drawn.left & ~1, c.drawn.top), 128);
			EXPECT_EQ(frame.chroma((c.drawn.left & ~1) + 1, c.drawn.top), 128);
		}
	}
}

TEST_F(OsdDrawTest, ColoursOfThePartsExamples)
{
	// 0xdb is 219, the luma the other tests expect for white, and 0x80 is neutral chroma. Black
	// gives luma 0, and the last check shows that the alpha byte passes through unchanged.
	EXPECT_EQ(osd_ayuv(0x00ffffff), 0x00db8080u);
	EXPECT_EQ(osd_ayuv(0x00000000), 0x00008080u);
	EXPECT_EQ(osd_ayuv(0x80ff0000) >> 24, 0x80u);
}

TEST_F(OsdDrawTest, ARectangleWithEqualXDrawsItsSideEdges)
{
	DrawFrame frame(64, 48);
	region(line(20, 10, 20, 30, 2));
	// Handle 0 is the region made just above, the first one on a fresh device. The temporary
	// record lives until the call returns, which is long enough for the pointer it converts to.
	VOV_OSD_SetRgnAttr(0, [] {
		Rgn r = line(20, 10, 20, 30, 2);
		r.type = OSD_RGN_RECT;
		return r;
	}());
	draw(frame);
	// With both x at 20 the two side edges fall on each other and cover columns 19 to 20, rows 9
	// to 30.
	expect_only_box(frame, 64, 48, {19, 9, 20, 30}, 219);
}

TEST_F(OsdDrawTest, BitmapZeroBytesAreTransparent)
{
	DrawFrame frame(64, 48);
	// Two rows of two bytes: the first row paints its right pixel, the second its left. A byte
	// that isn't zero is itself the luma written.
	uint8_t bits[2 * 2] = {0, 200, 200, 0};
	Rgn attr = rgn(OSD_RGN_BITMAP, 4, 6, 5, 7, 0, reinterpret_cast<uintptr_t>(bits));
	region(attr);
	draw(frame);
	EXPECT_EQ(frame.luma(4, 6), kMarkLuma);
	EXPECT_EQ(frame.luma(5, 6), 200);
	EXPECT_EQ(frame.chroma(5, 6), 128);
	EXPECT_EQ(frame.chroma(4, 6), 128); // row 7's column 4 shares chroma row 3
	EXPECT_EQ(frame.luma(4, 7), 200);
	EXPECT_EQ(frame.luma(5, 7), kMarkLuma);
	// Column 6 begins the next chroma pair, just right of the bitmap, and must keep its marker.
	EXPECT_EQ(frame.chroma(6, 6), kMarkChroma);
}

TEST_F(OsdDrawTest, AClippedBitmapKeepsItsOwnLayout)
{
	DrawFrame frame(64, 48);
	// 40 x 3, byte = column + 1 + 64 * row; shifted 10 left and 1 up by the offsets.
	std::vector<uint8_t> bits(40 * 3);
	// The largest byte is 39 + 1 + 128 = 168, so nothing wraps, and the + 1 keeps column 0 of row
	// 0 from being zero and so transparent.
	for (int row = 0; row < 3; row++)
		for (int col = 0; col < 40; col++)
			bits[size_t(row * 40 + col)] = uint8_t(col + 1 + 64 * row);
	// The offsets put the bitmap at columns -10 to 29 and rows -1 to 1, which leaves 30 x 2 pixels
	// visible. The source rows must still be stepped by 40 bytes, not by the visible 30.
	region(rgn(OSD_RGN_BITMAP, 0, 0, 39, 2, 0, reinterpret_cast<uintptr_t>(bits.data())),
	       shown_attr(-10, -1));
	draw(frame);
	// Frame pixel (0, 0) shows source column 10 of row 1, so it must be 10 + 1 + 64 = 75. A walk
	// with the wrong row length would be off from the second visible row on.
	for (int row = 0; row < 2; row++)
		for (int x = 0; x < 30; x++)
			EXPECT_EQ(frame.luma(x, row), uint8_t(x + 10 + 1 + 64 * (row + 1)))
			        << x << "," << row;
	// Column 30 is the first one right of the moved bitmap, and row 2 the first one below it.
	EXPECT_EQ(frame.luma(30, 0), kMarkLuma);
	EXPECT_EQ(frame.luma(0, 2), kMarkLuma);
}

TEST_F(OsdDrawTest, CoverAlphaScalesWithTheGlobalAlpha)
{
	OSDGrpRgnAttr grp = shown_attr();
	grp.alpha_enable = 1;
	// The colour's alpha 0x80 is 128, and 128 * 127 / 255 is 63.75, which is expected as 64, or
	// 0x40. The colour bits stay as they are.
	grp.global_alpha = 127;
	EXPECT_EQ(osd_cover_colour(0x80123456, grp), 0x40123456u);
	// A global alpha far out of range must end at 255 or 0 instead of wrapping into some other
	// alpha.
	grp.global_alpha = 100000;
	EXPECT_EQ(osd_cover_colour(0x80123456, grp) >> 24, 255u);
	grp.global_alpha = -100000;
	EXPECT_EQ(osd_cover_colour(0x80123456, grp) >> 24, 0u);
	// The switch is turned off while global_alpha still holds -100000, which shows that the value
	// is then ignored.
	grp.alpha_enable = 0;
	EXPECT_EQ(osd_cover_colour(0x80123456, grp), 0x80123456u);

	DrawFrame frame(64, 48);
	grp.alpha_enable = 1;
	grp.global_alpha = 127;
	region(rgn(OSD_RGN_COVER, 2, 4, 11, 9, 17, 0x80ffffff), grp);
	draw(frame);
	// This is an ASSERT because the next line indexes the first run.
	ASSERT_EQ(unit().runs().size(), 1u);
	const plat::video::IpuLayer layer = unit().runs()[0].layers[0];
	// The layer carries the scaled alpha and the converted colour. With alpha 64 over the marker
	// 51, the blended luma is (14016 + 9741 + 127) / 255 = 93, where the 127 rounds to nearest.
	EXPECT_EQ(layer.cover_colour, 0x40db8080u);
	EXPECT_EQ(layer.x, 2u);
	// The corners are inclusive, so columns 2 to 11 make a width of 10 and rows 4 to 9 a height of
	// 6.
	EXPECT_EQ(layer.y, 4u);
	EXPECT_EQ(layer.width, 10u);
	EXPECT_EQ(layer.height, 6u);
	// (64 * 219 + 191 * 0x33 + 127) / 255
	EXPECT_EQ(frame.luma(2, 4), (64 * 219 + 191 * kMarkLuma + 127) / 255);
	EXPECT_EQ(frame.luma(12, 4), kMarkLuma);
}

TEST_F(OsdDrawTest, PicturesRunOneLayerEachOnACompleteFrameAndFourInPassZero)
{
	std::vector<uint8_t> pixels(8 * 8 * 4, 0xff);
	// Five pictures side by side, at columns 0 to 7, 8 to 15 and so on up to 39, so none covers
	// another.
	for (int i = 0; i < 5; i++)
		region(rgn(OSD_RGN_PIC, 8 * i, 0, 8 * i + 7, 7, 17,
		           reinterpret_cast<uintptr_t>(pixels.data())));
	DrawFrame frame(64, 48);
	draw(frame);
	EXPECT_EQ(unit().run_count(), 5);
	// The counter already stands at the full height, so no picture is held back for pass 1. What
	// differs from the first drawing is the grouping into runs.
	frame.in_progress(48);
	draw(frame, 0);
	auto runs = unit().runs();
	// The unit keeps counting across both drawings: five runs from the complete frame and two more
	// for pass 0.
	ASSERT_EQ(runs.size(), 7u);
	// One control bit is set for each layer in use: 0xf for the first four pictures, 0x1 for the
	// one left over.
	EXPECT_EQ(runs[5].ctrl, 0xfu);
	EXPECT_EQ(runs[6].ctrl, 0x1u);
}

// A pool picture is read in place from its own pool's memory, rows above the frame skipped by
// address; one cut at the side goes as a staged copy of its visible part.
TEST_F(OsdDrawTest, PoolPicturesAreReadInPlaceFromTheirPool)
{
	std::vector<uint8_t> pixels(8 * 6 * 4);
	for (size_t i = 0; i < pixels.size(); i++)
		pixels[i] = uint8_t(i);
	auto attr =
	        rgn(OSD_RGN_PIC_RMEM, 4, 0, 11, 5, 17, reinterpret_cast<uintptr_t>(pixels.data()));
	int whole = region(attr);
	// Moved to rows -2 to 3, this copy loses its top two rows and keeps four. Its left edge moves
	// to column 14, clear of the first picture, which ends at 11.
	int top_cut = region(attr, shown_attr(10, -2));
	// Moved to columns -2 to 5, this copy loses two columns on the left and keeps six, on rows 10
	// to 15.
	int side_cut = region(attr, shown_attr(-6, 10));
	OSDRgnAttr stored{};
	ASSERT_EQ(VOV_OSD_GetRgnAttr(whole, &stored), 0);
	const VOVAlloc &pool = osd_state().osd_dev;
	// The attributes read back hold the address inside the pool, not the caller's pointer. Its
	// distance from the pool's virtual base, added to the physical base, is the address the unit
	// must be given.
	const uint32_t at = uint32_t(stored.data - pool.vaddr + pool.paddr);
	DrawFrame frame(64, 48);
	draw(frame);
	auto runs = unit().runs();
	ASSERT_EQ(runs.size(), 3u);
	EXPECT_EQ(runs[0].layers[0].paddr, at);
	OSDRgnAttr top{};
	VOV_OSD_GetRgnAttr(top_cut, &top);
	// Skipping two rows of eight 4-byte pixels moves the address on by 64 bytes.
	EXPECT_EQ(runs[1].layers[0].paddr,
	          uint32_t(top.data - pool.vaddr + pool.paddr) + 2 * 8 * 4);
	EXPECT_EQ(runs[1].layers[0].height, 4u);
	EXPECT_EQ(runs[2].layers[0].width, 6u);
	// The uncut picture starts at column 4, so its column 2 is at x 6. The side-cut one has lost
	// columns 0 and 1, so its column 2 is at x 0.
	EXPECT_EQ(frame.luma(0, 10), frame.luma(6, 0)) << "column 2 of the picture at x 0";
	(void)side_cut;
}

TEST_F(OsdDrawTest, SkippedAndDegenerateRegionsAreNotComposed)
{
	DrawFrame frame(64, 48);
	std::vector<uint8_t> pixels(8 * 8 * 4, 0xff);
	region(rgn(OSD_RGN_COVER, 0, 0, 7, 7, 17, 0xff00ff00));
	// Degenerate: its clamped rectangle has no height.
	region(rgn(OSD_RGN_COVER, 0, -20, 7, -5, 17, 0xff0000ff));
	// Below the written rows in pass 0.
	region(rgn(OSD_RGN_PIC, 0, 30, 7, 37, 17, reinterpret_cast<uintptr_t>(pixels.data())));
	// Rows 0 to 15 count as written, so the picture at rows 30 to 37 has nothing to be drawn on
	// yet.
	frame.in_progress(16);
	std::string out = printed_by([&] { draw(frame, 0); });
	auto runs = unit().runs();
	ASSERT_EQ(runs.size(), 1u);
	// Two layer bits: the good cover and the degenerate one, which keeps its place in the run with
	// a width of 0. The picture has no bit.
	EXPECT_EQ(runs[0].ctrl, 0x3u);
	EXPECT_EQ(runs[0].layers[0].cover_colour, osd_ayuv(0xff00ff00));
	EXPECT_EQ(runs[0].layers[1].width, 0u);
	EXPECT_THAT(messages(),
	            testing::Contains(testing::HasSubstr("invalid param when correct")));
}

// A bad region is drawn on every frame; what is wrong with it is said once, on the log and where
// the system prints it, until its attributes are set again.
TEST_F(OsdDrawTest, ABadRegionIsToldOncePerSettingOfItsAttributes)
{
	// The field line is a part of the expected log message, while printed is the whole text
	// expected on the system's output, empty where nothing may be printed.
	struct Case {
		const char *name;
		Rgn attr;
		const char *line;
		const char *printed;
	} cases[] = {
	        {"outside the frame", rgn(OSD_RGN_COVER, 60, 0, 70, 7, 17, 0xff00ff00),
	         "overflow the (w,h)=(64,48)", ""},
	        {"no height once clamped", rgn(OSD_RGN_COVER, 0, -20, 7, -5, 17, 0xff0000ff),
	         "invalid param when correct", ""},
	        {"cover format", rgn(OSD_RGN_COVER, 0, 0, 7, 7, 5, 0xff00ff00),
	         "COVER cannot support this format!",
	         "ipu: osd_draw_cover_pic error COVER cannot support this format\n"},
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.name);
		int h = region(c.attr);
		// Counts the log messages that contain the case's text.
		auto told = [&] {
			int lines = 0;
			for (const std::string &m : messages())
				lines += m.find(c.line) != std::string::npos;
			return lines;
		};
		// Marked once per case, so the count leaves out earlier cases but adds up over both rounds
		// below: 1 after the first, 2 after the second.
		mark_log();
		DrawFrame frame(64, 48);
		std::string out = printed_by([&] {
			for (int i = 0; i < 3; i++)
				draw(frame);
		});
		EXPECT_EQ(told(), 1) << "three frames, one line";
		EXPECT_EQ(out, c.printed);
		// The same values are set again. The act of setting, not a change of value, is what allows
		// the message once more.
		ASSERT_EQ(VOV_OSD_SetRgnAttr(h, &c.attr), 0);
		out = printed_by([&] {
			for (int i = 0; i < 2; i++)
				draw(frame);
		});
		EXPECT_EQ(told(), 2) << "set again, said again, once";
		EXPECT_EQ(out, c.printed);
		// Unregistering comes first because a region still registered survives its deletion, and
		// would then be drawn in the next case too.
		ASSERT_EQ(VOV_OSD_UnRegisterRgn(h, 0), 0);
		ASSERT_EQ(VOV_OSD_DeleteRgn(h), 0);
	}
}

TEST_F(OsdDrawTest, UnsupportedCoverFormatIsReportedAndTheWalkGoesOn)
{
	DrawFrame frame(64, 48);
	region(rgn(OSD_RGN_COVER, 0, 0, 7, 7, 5, 0xff00ff00));
	// This cover comes after the bad one in the list, so its pixels at column 8 prove that the
	// walk did not stop there.
	region(rgn(OSD_RGN_COVER, 8, 0, 15, 7, 17, 0xff00ff00));
	std::string out = printed_by([&] { draw(frame); });
	EXPECT_EQ(out, "ipu: osd_draw_cover_pic error COVER cannot support this format\n");
	EXPECT_THAT(messages(),
	            testing::Contains(testing::HasSubstr(
	                    "osd_draw_cover_pic, COVER cannot support this format!\n")));
	// Both covers count as a run, although the first leaves its pixels at the marker.
	EXPECT_EQ(unit().run_count(), 2);
	EXPECT_EQ(frame.luma(0, 0), kMarkLuma);
	EXPECT_NE(frame.luma(8, 0), kMarkLuma);
}

// Every kind of region drawn in two passes of a frame still being written equals the drawing of
// the complete frame; pass 0 leaves the rows below the counter alone.
TEST_F(OsdDrawTest, TwoPassesEqualOnePass)
{
	std::vector<uint8_t> pixels(16 * 12 * 4);
	for (size_t i = 0; i < pixels.size(); i++)
		pixels[i] = uint8_t(i * 7 + (i % 4 == 3 ? 0x80 : 0));
	// Every third byte is zero, which leaves transparent holes all over the 20 x 14 bitmap.
	std::vector<uint8_t> bits(20 * 14);
	for (size_t i = 0; i < bits.size(); i++)
		bits[i] = uint8_t(i % 3 ? i : 0);
	OSDGrpRgnAttr half = shown_attr();
	half.alpha_enable = 1;
	half.global_alpha = 255;
	// Many of these regions overlap, as the covers do at columns 15 to 20, so the result depends
	// on the drawing order as well as on the pixels.
	region(line(3, 5, 60, 40, 3));
	region(line(10, 2, 12, 45, 9));
	Rgn rect = line(5, 8, 50, 30, 9);
	rect.type = OSD_RGN_RECT;
	region(rect, shown_attr(3, 4));
	region(rgn(OSD_RGN_BITMAP, 30, 6, 49, 19, 0, reinterpret_cast<uintptr_t>(bits.data())));
	region(rgn(OSD_RGN_COVER, 1, 1, 20, 20, 17, 0xff102030));
	region(rgn(OSD_RGN_COVER, 15, 10, 40, 35, 17, 0x80a0b0c0), half);
	region(rgn(OSD_RGN_PIC, 40, 20, 55, 31, 17, reinterpret_cast<uintptr_t>(pixels.data())),
	       shown_attr(0, 3));
	// NV12, whose chroma plane follows its 12 rows.
	region(rgn(OSD_RGN_PIC, 2, 26, 17, 37, 10, reinterpret_cast<uintptr_t>(pixels.data())),
	       half);

	DrawFrame whole(64, 48);
	draw(whole);
	const std::vector<uint8_t> expected = whole.bytes_copy();
	// The list runs from no rows written to all 48. The odd counts split a pair of luma rows that
	// shares one chroma row, where drawing a row in both passes or in neither would show.
	for (uint32_t rows : {0u, 3u, 9u, 17u, 24u, 33u, 47u, 48u}) {
		SCOPED_TRACE(rows);
		DrawFrame frame(64, 48);
		const std::vector<uint8_t> blank = frame.bytes_copy();
		frame.in_progress(rows);
		draw(frame, 0);
		// Rows from the counter down still belong to the producer, so pass 0 must leave them at
		// the marker.
		for (int y = int(rows); y < 48; y++)
			for (int x = 0; x < 64; x++)
				ASSERT_EQ(frame.luma(x, y), kMarkLuma) << x << "," << y;
		// The counter is moved on before pass 1, which would otherwise wait for the missing rows.
		frame.set_rows(48);
		draw(frame, 1);
		// The whole buffer is compared, chroma included. EXPECT_TRUE keeps a failure from printing
		// thousands of bytes.
		EXPECT_TRUE(frame.bytes_copy() == expected);
		(void)blank;
	}
}

TEST_F(OsdDrawTest, AStoppedProducerEndsTheSecondPassWithinTwoPeriods)
{
	DrawFrame frame(64, 48);
	// At 25/1 frames a second one period is 40 ms.
	frame.frame()->priv.i_fps_num = 25;
	frame.frame()->priv.i_fps_den = 1;
	region(line(5, 30, 5, 40, 2));
	// The line starts at row 29, below the 16 rows written, so pass 0 has none of it to draw.
	frame.in_progress(16);
	draw(frame, 0);
	EXPECT_EQ(frame.luma(5, 35), kMarkLuma);
	// The counter never moves again: the pass gives up waiting and draws the rest.
	draw(frame, 1);
	expect_only_box(frame, 64, 48, {4, 29, 5, 40}, 219);
}

TEST_F(OsdDrawTest, AnEmptySnapshotFileGetsOnePictureAndAFullOneIsLeftAlone)
{
	std::vector<uint8_t> pixels(4 * 3 * 4);
	for (size_t i = 0; i < pixels.size(); i++)
		pixels[i] = uint8_t(i + 1);
	int h = region(
	        rgn(OSD_RGN_PIC, 2, 2, 5, 4, 17, reinterpret_cast<uintptr_t>(pixels.data())));
	std::string path =
	        plat::FixedPath("/tmp/mountdir/osdsnap" + std::to_string(h) + ".pic").c_str();
	std::filesystem::create_directories(std::filesystem::path(path).parent_path());
	// An existing file of size 0 is what asks for the picture.
	std::ofstream(path).close();
	DrawFrame frame(64, 48);
	// The first drawing fills the file, and the second finds it no longer empty. The comparison
	// with exactly 4 x 3 x 4 = 48 bytes would catch a second picture appended to the first.
	draw(frame);
	draw(frame);
	std::ifstream in(path, std::ios::binary);
	std::vector<uint8_t> saved((std::istreambuf_iterator<char>(in)), {});
	EXPECT_EQ(saved, pixels);
	// Handles start again at 0 on each fresh device, so a file left behind could be taken for
	// another test's region.
	std::filesystem::remove(path);
}

// The snapshot file is not looked for on every frame: one put in place after a frame found it
// missing gets the picture within the look-again delay, and a new region looks at once.
TEST_F(OsdDrawTest, ASnapshotFilePutInPlaceWhileFramesAreDrawnGetsThePicture)
{
	std::vector<uint8_t> pixels(4 * 3 * 4, 0x5A);
	int h = region(
	        rgn(OSD_RGN_PIC, 2, 2, 5, 4, 17, reinterpret_cast<uintptr_t>(pixels.data())));
	std::string path =
	        plat::FixedPath("/tmp/mountdir/osdsnap" + std::to_string(h) + ".pic").c_str();
	std::filesystem::create_directories(std::filesystem::path(path).parent_path());
	// A leftover file is removed so that the first drawing finds none.
	std::filesystem::remove(path);
	DrawFrame frame(64, 48);
	draw(frame);
	std::ofstream(path).close();
	const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
	// The file is looked for while drawing, so the loop has to keep drawing frames. The deadline
	// turns a picture that never comes into a failed comparison instead of a hang.
	while (std::filesystem::file_size(path) == 0 && std::chrono::steady_clock::now() < deadline)
		draw(frame);
	std::ifstream in(path, std::ios::binary);
	std::vector<uint8_t> saved((std::istreambuf_iterator<char>(in)), {});
	EXPECT_EQ(saved, pixels);
	std::filesystem::remove(path);
}

// Exits 0 when a picture on a chip outside 0..20 fails its run with the unit's texts, the cover
// after it is still composed, and the next frame composes again.
void other_chip_walk_goes_on()
{
	// Changing the chip is confined to the death test's child process, so other tests keep theirs.
	// The remembered identity has to be forgotten for the new one to be read.
	plat::sim::preset_chip({0x10007000, 1, 0, 0});
	vov::process_chip_identity().forget();
	std::vector<uint8_t> pixels(8 * 8 * 4, 0xff);
	int pic = VOV_OSD_CreateRgn(
	        rgn(OSD_RGN_PIC, 0, 0, 7, 7, 17, reinterpret_cast<uintptr_t>(pixels.data())));
	int cover = VOV_OSD_CreateRgn(rgn(OSD_RGN_COVER, 10, 0, 17, 7, 17, 0xffffffff));
	OSDGrpRgnAttr grp = shown_attr();
	VOV_OSD_RegisterRgn(pic, 0, &grp);
	VOV_OSD_RegisterRgn(cover, 0, &grp);
	// The second round shows that the failed run leaves nothing behind that stops the next frame.
	for (int round = 0; round < 2; round++) {
		DrawFrame frame(64, 48);
		zercam::test::osd_board().mark_log();
		std::string out = printed_by([&] {
			osd_draw_group(osd_context()->device->groups[0], frame.frame(), 0);
		});
		EXPECT_TRUE(out.starts_with("ipu: err osd fmt not support \nipu: ipu_osd,")) << out;
		EXPECT_THAT(out, testing::EndsWith(" error _ipu_set_osdx_para\n"));
		EXPECT_THAT(zercam::test::osd_board().messages(),
		            testing::Contains("ipu: ipu_osd error ret = -1\n"));
		EXPECT_EQ(frame.luma(0, 0), kMarkLuma);
		EXPECT_EQ(frame.luma(10, 0), 219);
	}
	// Failures recorded in the child do not reach the parent by themselves, so they are turned
	// into the exit code.
	std::exit(testing::Test::HasFailure() ? 1 : 0);
}

TEST_F(OsdDrawTest, OnAnUnknownChipAPictureFailsItsRunAndTheWalkGoesOn)
{
	// The child has been through SetUp, so group 0 exists and is started when the function
	// registers its regions. The empty pattern accepts any error output.
	EXPECT_EXIT(other_chip_walk_goes_on(), testing::ExitedWithCode(0), "");
}

// Each region alone against the reference: coordinates, widths, offsets and scales at their
// limits clamp into the frame.
TEST_F(OsdDrawTest, ExtremeValuesClampLikeTheReference)
{
	constexpr float kNan = std::numeric_limits<float>::quiet_NaN();
	constexpr float kInf = std::numeric_limits<float>::infinity();
	constexpr int32_t kMax = INT32_MAX, kMin = INT32_MIN;
	// The bytes 77 and 0xc0 are uniform, so these cases test where things are drawn and not which
	// source pixel is taken.
	std::vector<uint8_t> bits(20 * 10, 77), pixels(20 * 10 * 4, 0xc0);
	auto bitmap = rgn(OSD_RGN_BITMAP, 0, 0, 19, 9, 0, reinterpret_cast<uintptr_t>(bits.data()));
	auto pic = rgn(OSD_RGN_PIC, 0, 0, 19, 9, 17, reinterpret_cast<uintptr_t>(pixels.data()));
	auto cover = rgn(OSD_RGN_COVER, 0, 0, 19, 9, 17, 0x80ff0000);
	Rgn rect = line(10, 10, 30, 20, 3);
	rect.type = OSD_RGN_RECT;
	struct Case {
		Rgn attr;
		OSDGrpRgnAttr grp;
	};
	// NaN, infinities and offsets at the ends of int32_t would overflow a plain conversion or
	// addition, and the two huge widths are negative when read as signed. The smaller offsets cut
	// a region at one side or one corner of the frame.
	const Case cases[] = {
	        {line(10, 5, 30, 40, 3), shown_attr(0, 0, kNan, kNan)},
	        {line(10, 5, 30, 40, 3), shown_attr(0, 0, kInf, -kInf)},
	        {line(-10, 5, 30, -40, 3), shown_attr(0, 0, -kInf, kInf)},
	        {line(10, 5, 30, 40, 3), shown_attr(0, 0, 1e30f, 1e-30f)},
	        {line(kMin, kMin, kMax, kMax, 5), shown_attr()},
	        {line(10, 5, 11, 40, 0xffffffffu), shown_attr()},
	        {line(10, 5, 60, 8, 0x80000000u), shown_attr()},
	        {line(10, 5, 30, 40, 7), shown_attr(kMax, kMin)},
	        {line(10, 5, 30, 40, 7), shown_attr(kMin, kMax)},
	        {rect, shown_attr(kMax, 0, kNan, 2.0f)},
	        {rect, shown_attr(-15, -15)},
	        {bitmap, shown_attr(kMax, kMax)},
	        {bitmap, shown_attr(kMin, 3)},
	        {bitmap, shown_attr(-5, -5)},
	        {bitmap, shown_attr(50, 40)},
	        {cover, shown_attr(kMin, kMin)},
	        {cover, shown_attr(-5, 40)},
	        {pic, shown_attr(kMax, kMax)},
	        {pic, shown_attr(-7, -3)},
	        {pic, shown_attr(50, 44)},
	};
	for (const Case &c : cases) {
		// The cases have no names, so a failure is traced by its index in the array.
		SCOPED_TRACE(&c - cases);
		int h = region(c.attr, c.grp);
		OSDRgnAttr stored{};
		VOV_OSD_GetRgnAttr(h, &stored);
		DrawFrame frame(64, 48);
		// The reference starts from the same untouched frame, so the marker bytes outside the
		// region are compared as well.
		std::vector<uint8_t> expected = frame.bytes_copy();
		zercam::test::video::osd_ref(
		        {64, 48, expected.data()}, get_cpu_id(),
		        {{c.attr, c.grp, reinterpret_cast<const uint8_t *>(stored.data)}});
		draw(frame);
		EXPECT_TRUE(frame.bytes_copy() == expected);
		// Removed before the next case, so that no frame holds more than one region.
		VOV_OSD_UnRegisterRgn(h, 0);
		VOV_OSD_DeleteRgn(h);
	}
}

} // namespace
} // namespace vov::osd
