// Descriptor words for every layer format on each class of chip. The chip code is read once per
// process, so each class runs in a process of its own.
#include <cstdio>

#include <gtest/gtest.h>

#include "platform/sim/board_registers.h"
#include "src/vov/osd/ipu.h"
#include "tests/support/capture.h"
#include "tests/support/sim_board.h"
#include "vov_system_util.h"

namespace vov::osd {
namespace {

// A format's own part of the descriptor word; the enable, alpha and colour-space bits are added in
// the check.
struct FormatBits {
	uint32_t format;
	int32_t bits; // -1: refused
	bool yuv;
};

constexpr FormatBits kFormats[] = {
        {0, -1, false},      {1, 0x20000, false}, {2, 0x20000, false},  {5, 0x34000, false},
        {6, 0x22000, false}, {8, 0x14000, false}, {9, 0, false},        {19, -1, false},
        {24, 0x35000, true}, {25, 0x35800, true}, {26, 0x36000, false}, {511, 0x34000, false},
        {27, -1, false},
};

// Exits 0 when every word matches for a chip whose layers take the global alpha (SCALES) or not.
void check_every_word(const plat::sim::ChipPreset &chip, bool scales)
{
	zercam::test::SimBoard board;
	// Has to come before the first ipu call, since the chip code is read once and then kept.
	plat::sim::preset_chip(chip);
	int failures = 0;
	for (uint32_t param : {0x80u, 0x1ffu, 0x0u}) {
		// On a scaling chip 0x80 and 0x0 give 4, while 0x1ff carries the 0x100 flag and gives 0.
		uint32_t alpha = (scales && !(param & 0x100)) ? 4 : 0;
		uint32_t cover = 0;
		ipu_set_cover_para(&cover, param);
		// For 0x80 on a scaling chip: 0x2800001 | 4 | 0x400 = 0x2800405. The mask keeps the 0x100
		// flag out of the alpha field.
		failures += cover != (0x2800001 | alpha | (param & 0xff) << 3);
		for (const FormatBits &f : kFormats) {
			for (uint32_t frame : {24u, 0x47700002u, 5u}) {
				bool in_set = frame != 5;
				uint32_t word = 0xdead;
				int ret = 0;
				std::string out = zercam::test::printed_by([&] {
					ret = _ipu_set_osdx_para(&word, f.format, param, frame);
				});
				// A refused format must return -1 and print exactly this message; the word is not
				// compared.
				if (f.bits < 0) {
					failures += ret != -1 ||
					            out != "ipu: err osd fmt not support \n";
					continue;
				}
				// Format 5 with 0x80 on a scaling chip gives 1 | 4 | 0x400 | 0x34000 = 0x34405. On
				// frame format 24 bit 25 joins it, making 0x2034405; on frame format 5 nothing is
				// added.
				uint32_t expected =
				        1 | alpha | (param & 0xff) << 3 | uint32_t(f.bits);
				// A conversion bit is set only where layer and frame differ in kind: bit 24 for a
				// YUV layer on frame format 5, bit 25 for a non-YUV layer on the other two.
				if (f.yuv && !in_set)
					expected |= 1u << 24;
				if (!f.yuv && in_set)
					expected |= 1u << 25;
				if (ret != 0 || word != expected) {
					std::fprintf(
					        stderr,
					        "format %u frame %u param 0x%x: 0x%x, not 0x%x\n",
					        f.format, frame, param, word, expected);
					failures++;
				}
			}
		}
	}
	// Ends the process instead of returning, because EXPECT_EXIT judges the child by its exit
	// code. Mismatches are counted up to here, so one run prints all the wrong words.
	std::exit(failures == 0 ? 0 : 1);
}

class IpuDescriptorTest : public testing::Test {
protected:
	// This style starts the test binary afresh for each child, so no chip code read earlier is
	// carried over.
	IpuDescriptorTest() { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
};

TEST_F(IpuDescriptorTest, ChipsZeroToTwoNeverScaleByTheLayerAlpha)
{
	EXPECT_EXIT(check_every_word({0x10005000, 1, 0, 0}, false), testing::ExitedWithCode(0), "");
}

TEST_F(IpuDescriptorTest, ChipsThreeToTwentyScaleUnlessTheCallerSaysNot)
{
	EXPECT_EXIT(check_every_word({0x12000000, 1, 0, 0}, true), testing::ExitedWithCode(0), "");
	EXPECT_EXIT(check_every_word(plat::sim::kDefaultChip, true), testing::ExitedWithCode(0),
	            "");
}

TEST_F(IpuDescriptorTest, UnknownChipsNeverScale)
{
	EXPECT_EXIT(check_every_word({0x10007000, 1, 0, 0}, false), testing::ExitedWithCode(0), "");
}

TEST(IpuLayerSame, FormatSizeAndPixelsDecide)
{
	int pixels[4];
	IpuOsdLayer a{5, 0x10, 1, 2, 8, 4, pixels, 0, 0};
	IpuOsdLayer b = a;
	b.x = 30;
	b.param = 0xff;
	b.paddr = 0x2f00000;
	EXPECT_EQ(ipu_layer_same(&a, &b), 1) << "place, alpha and address do not matter";
	// The unary plus turns each lambda into a plain function pointer, giving the list a single
	// element type. Each change is made to a fresh copy, so one difference alone must decide.
	for (auto change :
	     {+[](IpuOsdLayer &l) { l.format = 1; }, +[](IpuOsdLayer &l) { l.width++; },
	      +[](IpuOsdLayer &l) { l.height++; }, +[](IpuOsdLayer &l) { l.data = nullptr; }}) {
		IpuOsdLayer c = a;
		change(c);
		EXPECT_EQ(ipu_layer_same(&a, &c), 0);
	}
}

} // namespace
} // namespace vov::osd
