// Random regions of every kind, drawn by the OSD and by the reference drawing, byte for byte, on
// each chip class in a process of its own (the chip code is cached for the process).
#include "tests/vov/osd/osd_fixture.h"

#include <cstdlib>
#include <cstring>
#include <random>
#include <vector>

#include "platform/sim/board_registers.h"
#include "src/vov/core/chip_identity.h"
#include "src/vov/osd/osd_draw.h"
#include "src/vov/osd/osd_group.h"
#include "tests/support/video/osd_ref.h"
#include "tests/vov/osd/osd_draw_frame.h"
#include "vov_system_util.h"

namespace vov::osd {
namespace {

using zercam::test::DrawFrame;
using zercam::test::video::RefRegion;

// Draws seeded random regions through the OSD and through the reference, starting from equal
// frames, and compares every byte. Each test runs match_reference in a child process that sets its
// own chip and reports by exit code. RandomRegions supplies the attributes, the OSD registers them
// on group 0, and the reference gets the accepted ones in the same order.
constexpr int kRounds = 20;
constexpr int kPerRound = 100;

class RandomRegions {
public:
	RandomRegions(uint32_t seed, int width, int height) : rng_(seed), w_(width), h_(height) {}

	// A region's attributes and group attributes; PIXELS receives the caller's pixels.
	RefRegion next(std::vector<uint8_t> &pixels)
	{
		static constexpr uint32_t kTypes[] = {OSD_RGN_LINE,   OSD_RGN_RECT,
		                                      OSD_RGN_BITMAP, OSD_RGN_COVER,
		                                      OSD_RGN_PIC,    OSD_RGN_PIC_RMEM};
		RefRegion r{};
		OSDRgnAttr &a = r.attr;
		a.type = kTypes[pick(0, 5)];
		// These types need a buffer of caller's pixels, so they stay within 64 by 48.
		bool small = a.type == OSD_RGN_BITMAP || a.type >= OSD_RGN_PIC;
		// Corners may lie up to 60 pixels outside the frame, and the second may be left of or
		// above the first, so clipping and swapped corners are both covered.
		a.x0 = pick(-60, w_ + 60);
		a.y0 = pick(-60, h_ + 60);
		a.x1 = a.x0 + (small ? pick(-63, 63) : pick(-200, 200));
		a.y1 = a.y0 + (small ? pick(-47, 47) : pick(-200, 200));
		a.line_width = uint32_t(pick(1, 40));
		OSDGrpRgnAttr &g = r.grp;
		g.show = 1;
		g.scale_x = g.scale_y = 1.0f;
		if (pick(0, 3) == 0) {
			static constexpr float kScales[] = {0.5f, 1.5f, 0.33f, 2.0f, 0.9f};
			g.scale_x = kScales[pick(0, 4)];
			g.scale_y = kScales[pick(0, 4)];
		}
		if (pick(0, 2) == 0) {
			g.offset_x = pick(-80, 80);
			g.offset_y = pick(-80, 80);
		}
		static constexpr int32_t kGlobal[] = {0, 64, 127, 128, 255};
		static constexpr uint32_t kAlpha[] = {0, 1, 0x80, 0xfe, 0xff};
		g.alpha_enable = pick(0, 1);
		g.global_alpha = kGlobal[pick(0, 4)];
		uint32_t colour = kAlpha[pick(0, 4)] << 24 | uint32_t(pick(0, 0xffffff));
		switch (a.type) {
		case OSD_RGN_LINE:
		case OSD_RGN_RECT:
			a.pixel_format = pick(0, 9) ? 8 : 7;
			a.data = colour;
			break;
		case OSD_RGN_COVER:
			a.pixel_format = pick(0, 9) ? 17 : 5;
			a.data = colour;
			break;
		default: {
			static constexpr uint32_t kFormats[] = {17, 21, 25};
			a.pixel_format = a.type == OSD_RGN_BITMAP ? 0 : kFormats[pick(0, 2)];
			size_t bpp = a.type == OSD_RGN_BITMAP ? 1 : a.pixel_format == 17 ? 4 : 2;
			// Both corners belong to the region: x from 0 to 63 is 64 pixels, hence the + 1.
			pixels.resize(size_t(std::abs(a.x1 - a.x0) + 1) *
			              size_t(std::abs(a.y1 - a.y0) + 1) * bpp);
			for (uint8_t &p : pixels)
				p = pick(0, 3) ? uint8_t(pick(0, 255)) : 0;
			// The attributes point into PIXELS, so the caller must keep it unchanged until the
			// region is created.
			a.data = reinterpret_cast<uintptr_t>(pixels.data());
		}
		}
		return r;
	}

private:
	int pick(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng_); }

	std::mt19937 rng_;
	int w_, h_;
};

// Exits 0 when every round on CHIP matched the reference.
void match_reference(const plat::sim::ChipPreset &chip)
{
	plat::sim::preset_chip(chip);
	// The identity is cached, so it is dropped after the new chip is preset and before get_cpu_id
	// reads it.
	vov::process_chip_identity().forget();
	const int code = get_cpu_id();
	osd_set_drawers({osd_draw_line, osd_draw_rect, osd_draw_bitmap, OSD_Draw_Layer_Cover_Pic});
	int failures = 0;
	for (int round = 0; round < kRounds && failures == 0; round++) {
		// Alternates odd and even sizes; both round up to the same 1008 by 576 layout.
		const int w = round % 2 ? 1000 : 999, h = round % 2 ? 562 : 561;
		DrawFrame frame(w, h);
		// Noise as background makes a wrong blend or a stray write show up. The seed is the round
		// number, so a failing round can be repeated.
		std::mt19937 fill{uint32_t(round)};
		for (int i = 0; i < frame.bytes(); i++)
			frame.data()[i] = uint8_t(fill());
		RandomRegions maker(uint32_t(1000 + round), w, h);
		std::vector<RefRegion> regions;
		std::vector<int> handles;
		for (int i = 0; i < kPerRound; i++) {
			std::vector<uint8_t> pixels;
			RefRegion r = maker.next(pixels);
			int handle = VOV_OSD_CreateRgn(&r.attr);
			if (handle < 0 || VOV_OSD_RegisterRgn(handle, 0, &r.grp) != 0)
				continue;
			OSDRgnAttr stored{};
			VOV_OSD_GetRgnAttr(handle, &stored);
			// The reference reads from the address the OSD reports, because this iteration's
			// vector is gone by the time it draws. Lines, rectangles and covers carry a colour in
			// data, so they get no pointer.
			r.pixels = r.attr.type >= OSD_RGN_BITMAP && r.attr.type != OSD_RGN_COVER
			                   ? reinterpret_cast<const uint8_t *>(stored.data)
			                   : nullptr;
			regions.push_back(r);
			handles.push_back(handle);
		}
		// Copied before the OSD draws, so both drawings start from the same noise.
		std::vector<uint8_t> expected = frame.bytes_copy();
		zercam::test::video::osd_ref({w, h, expected.data()}, code, regions);
		osd_draw_group(osd_context()->device->groups[0], frame.frame(), 0);
		std::vector<uint8_t> drawn = frame.bytes_copy();
		if (drawn != expected) {
			size_t at = size_t(
			        std::mismatch(drawn.begin(), drawn.end(), expected.begin()).first -
			        drawn.begin());
			// With rows of 1008 bytes, byte 2021 is x 5 in row 2; from byte 580608 on it is
			// chroma.
			ADD_FAILURE() << "round " << round << " byte " << at << " drawn "
			              << int(drawn[at]) << " reference " << int(expected[at]);
			failures++;
		}
		// Empties the group, so the next round draws just its own regions.
		for (int handle : handles) {
			VOV_OSD_UnRegisterRgn(handle, 0);
			VOV_OSD_DeleteRgn(handle);
		}
	}
	// The death test needs an exit, not a return, and the code also carries failures from checks
	// inside DrawFrame.
	std::exit(testing::Test::HasFailure() ? 1 : 0);
}

class OsdDrawRandom : public OsdFixture {
protected:
	// In this style the child starts the test program anew and runs SetUp itself, rather than
	// continuing from a fork of this process.
	OsdDrawRandom() { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
	void SetUp() override
	{
		OsdFixture::SetUp();
		ASSERT_EQ(VOV_OSD_CreateGroup(0), 0);
		ASSERT_EQ(VOV_OSD_Start(0), 0);
	}
	void TearDown() override
	{
		VOV_OSD_DestroyGroup(0);
		OsdFixture::TearDown();
	}
};

TEST_F(OsdDrawRandom, ChipsZeroToTwo)
{
	EXPECT_EXIT(match_reference({0x10005000, 1, 0, 0}), testing::ExitedWithCode(0), "");
}

TEST_F(OsdDrawRandom, ChipsThreeToTwenty)
{
	EXPECT_EXIT(match_reference(plat::sim::kDefaultChip), testing::ExitedWithCode(0), "");
}

TEST_F(OsdDrawRandom, OtherChips)
{
	EXPECT_EXIT(match_reference({0x10007000, 1, 0, 0}), testing::ExitedWithCode(0), "");
}

} // namespace
} // namespace vov::osd
