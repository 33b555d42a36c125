/*
 * Checks when the video and move SIMD switches are on. Either switch is on if the chip is on that
 * switch's own list or /proc/cpuinfo names vez_v2 among the implemented ASEs, and the marker
 * /tmp/closesimd turns both off whatever the rest says. The tests set up those three inputs on a
 * simulated board, as a chip preset and files under its root, then call the switches. The chip's
 * identity is remembered between calls, so it has to be forgotten after each change of preset; the
 * two files can change at any time.
 */
#include <gtest/gtest.h>

#include "src/vov/core/chip_identity.h"
#include "tests/support/sim_board.h"
#include "vov_system_util.h"

namespace {

using plat::sim::ChipPreset;

// Names vez_v2 on the line that starts with "ASEs implemented", the one place where it counts.
const char kCpuinfoWithVez[] = "system type\t\t: Z31\n"
                               "cpu model\t\t: Zuriviz V0.1 FPU V0.0\n"
                               "isa\t\t\t: mips1 mips2 mips32r1 mips32r2\n"
                               "ASEs implemented\t: vez_v2\n";
// Has vez_v2 twice, but on a line with another key and on a line where it stands before the words
// "ASEs implemented". A plain search of the file for vez_v2 would wrongly find the unit here.
const char kCpuinfoWithoutVez[] = "system type\t\t: Z31\n"
                                  "ASEs implemented\t: dsp\n"
                                  "short: vez_v2\n"
                                  "vez_v2 comes before ASEs implemented here\n";

class SimdSwitches : public testing::Test {
protected:
	// Puts CHIP on the board and lets the identity be read afresh.
	void preset(const ChipPreset &chip)
	{
		plat::sim::preset_chip(chip);
		vov::process_chip_identity().forget();
	}

	zercam::test::SimBoard board_;
};

TEST_F(SimdSwitches, ProcessorListsTheUnit)
{
	EXPECT_EQ(is_video_has_simd128_proc(), 0); // no cpuinfo under the root
	board_.root().write_file("/proc/cpuinfo", kCpuinfoWithoutVez);
	EXPECT_EQ(is_video_has_simd128_proc(), 0);
	// Rewriting the file changes the next answer, so the result of the earlier call was not kept.
	board_.root().write_file("/proc/cpuinfo", kCpuinfoWithVez);
	EXPECT_EQ(is_video_has_simd128_proc(), 1);
}

TEST_F(SimdSwitches, ChipListsCpuinfoAndMarker)
{
	const ChipPreset z10_lite = {0x10005000, 0x00, 0, 0}; // code 1: on neither list
	const ChipPreset z20_lite = {0x12000000, 0x10, 0, 0}; // code 4: video list only
	const ChipPreset z31_a = plat::sim::kDefaultChip;     // code 18: both lists
	const ChipPreset unknown = {0x10077000, 0x01, 0, 0};  // code -1
	// Expected results for one setting of the three inputs. Z20-Lite tells the two lists apart:
	// without vez_v2 it gives video 1 and move 0, and with it both are 1.
	struct Case {
		const char *name;
		ChipPreset chip;
		const char *cpuinfo;
		bool closesimd;
		int video;
		int move;
	} cases[] = {
	        {"Z10-Lite", z10_lite, kCpuinfoWithoutVez, false, 0, 0},
	        {"Z10-Lite vez_v2", z10_lite, kCpuinfoWithVez, false, 1, 1},
	        {"Z10-Lite vez_v2 closed", z10_lite, kCpuinfoWithVez, true, 0, 0},
	        {"unknown", unknown, kCpuinfoWithoutVez, false, 0, 0},
	        {"unknown vez_v2", unknown, kCpuinfoWithVez, false, 1, 1},
	        {"Z20-Lite", z20_lite, kCpuinfoWithoutVez, false, 1, 0},
	        {"Z20-Lite vez_v2", z20_lite, kCpuinfoWithVez, false, 1, 1},
	        {"Z20-Lite closed", z20_lite, kCpuinfoWithoutVez, true, 0, 0},
	        {"Z31-A", z31_a, kCpuinfoWithoutVez, false, 1, 1},
	        {"Z31-A closed", z31_a, kCpuinfoWithVez, true, 0, 0},
	};
	for (const auto &c : cases) {
		preset(c.chip);
		board_.root().write_file("/proc/cpuinfo", c.cpuinfo);
		// Clears a marker left by the case before; remove does not fail if the file is not there.
		std::filesystem::remove(board_.root().host_path("/tmp/closesimd"));
		if (c.closesimd)
			board_.root().write_file("/tmp/closesimd", "");
		EXPECT_EQ(is_video_simd_enabled(), c.video) << c.name;
		EXPECT_EQ(is_move_simd_enabled(), c.move) << c.name;
	}
}

TEST_F(SimdSwitches, MarkerIsTestedOnEveryCall)
{
	preset(plat::sim::kDefaultChip);
	EXPECT_EQ(is_move_simd_enabled(), 1);
	board_.root().write_file("/tmp/closesimd", "");
	EXPECT_EQ(is_move_simd_enabled(), 0);
	EXPECT_EQ(is_video_simd_enabled(), 0);
	std::filesystem::remove(board_.root().host_path("/tmp/closesimd"));
	// With the marker gone the switch is on again without forgetting the identity, so a closed
	// answer does not stick.
	EXPECT_EQ(is_move_simd_enabled(), 1);
}

TEST(SimdSwitchLists, EveryChipCode)
{
	zercam::test::SimBoard board;
	// With no vez_v2 to find and no marker, the chip lists alone decide the results below.
	board.root().write_file("/proc/cpuinfo", kCpuinfoWithoutVez);
	// Presets that decode to each code 0..20 (family, variant, sub-type).
	const ChipPreset presets[21] = {
	        {0x10005000, 0x01, 0, 0},          {0x10005000, 0x00, 0, 0},
	        {0x10005000, 0x10, 0, 0},          {0x12000000, 0x01, 0, 0},
	        {0x12000000, 0x10, 0, 0},          {0, 0, 0, 0},
	        {0x10030000, 0x10, 0, 0},          {0x10030000, 0x01, 0x11110000, 0},
	        {0x10030000, 0x01, 0x22220000, 0}, {0x10030000, 0x01, 0x44440000, 0},
	        {0x10030000, 0x01, 0x55550000, 0}, {0x10021000, 0x10, 0, 0},
	        {0x10021000, 0x01, 0x11110000, 0}, {0x10021000, 0x01, 0x22220000, 0},
	        {0x10021000, 0x01, 0x55550000, 0}, {0x10031000, 0x10, 0, 0},
	        {0x10031000, 0x01, 0x11110000, 0}, {0x10031000, 0x01, 0x22220000, 0},
	        {0x10031000, 0x01, 0x44440000, 0}, {0x10031000, 0x01, 0x55550000, 0},
	        {0x10031000, 0x01, 0x66660000, 0},
	};
	// Indexed by chip code, like the presets. Codes 2, 4, 6 and 15 are on the video list but not
	// on the move list.
	const int video[21] = {1, 0, 1, 1, 1, 0, 1, 1, 1, 1, 1, 0, 0, 0, 0, 1, 1, 1, 1, 1, 1};
	// Each code with a 1 here also has a 1 in the video table.
	const int move[21] = {1, 0, 0, 1, 0, 0, 0, 1, 1, 1, 1, 0, 0, 0, 0, 0, 1, 1, 1, 1, 1};
	for (int code = 0; code <= 20; code++) {
		if (code == 5) // Z20-X: no register preset decodes to it
			continue;
		plat::sim::preset_chip(presets[code]);
		// Without this the identity read for the previous code would answer for the new preset.
		vov::process_chip_identity().forget();
		// Confirms that the preset really decodes to this code; otherwise the tables would be
		// compared for the wrong chip.
		ASSERT_EQ(get_cpu_id(), code);
		EXPECT_EQ(is_video_simd_enabled(), video[code]) << code;
		EXPECT_EQ(is_move_simd_enabled(), move[code]) << code;
	}
}

} // namespace
