// The level lookups against the level tables of the two standards, typed independently of the
// library's own tables.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <map>
#include <vector>

#include "src/vov/video/alcodec/lib_common/levels_limit.h"
#include "tests/vov/video/alcodec/support/level_tables.h"

namespace {

using namespace zercam::test::levels;

// Every limit of a chooser's standard column, and one past it: the chosen level admits the
// value, the level ranked just below it does not, and past the last limit no level is chosen.
void check_chooser(const char *name, const std::vector<int> &order,
                   const std::function<uint64_t(int)> &limit_of,
                   const std::function<uint8_t(uint64_t)> &choose)
{
	// Each limit and the value after it fall on the two sides of a step, where an off-by-one in a
	// comparison would show.
	std::vector<uint64_t> values;
	for (int level : order)
		values.insert(values.end(), {limit_of(level), limit_of(level) + 1});
	for (uint64_t value : values) {
		uint8_t level = choose(value);
		// Finding no level is right only above the limit of the last level in the order.
		if (level == AL_LEVEL_NONE) {
			EXPECT_GT(value, limit_of(order.back())) << name << " " << value;
			continue;
		}
		// Rank is the position in the order given, not the level number, since AVC level 9 stands
		// between 10 and 11.
		auto rank = std::find(order.begin(), order.end(), level);
		ASSERT_NE(rank, order.end()) << name << " chose " << int(level);
		EXPECT_GE(limit_of(level), value) << name << " " << value;
		// The strict comparison also settles ties: where neighbouring levels share a limit, the
		// first of them must be chosen. Looking at one neighbour is enough as long as limits never
		// fall along the order.
		if (rank != order.begin()) {
			EXPECT_LT(limit_of(*(rank - 1)), value) << name << " " << value;
		}
	}
}

TEST(AvcLevels, ChoosersPickTheLowestLevelThatAdmitsTheValue)
{
	const auto &t = avc_table();
	check_chooser(
	        "frame size", kAvcOrder, [&](int l) { return t.at(l).max_fs; },
	        AL_AVC_GetLevelFromFrameSize);
	check_chooser(
	        "mb rate", kAvcOrder, [&](int l) { return t.at(l).max_mbps; },
	        AL_AVC_GetLevelFromMBRate);
	check_chooser(
	        "bit rate", kAvcOrder, [&](int l) { return t.at(l).max_br; },
	        AL_AVC_GetLevelFromBitRate);
	check_chooser(
	        "dpb", kAvcOrder, [&](int l) { return t.at(l).max_dpb_mbs; },
	        AL_AVC_GetLevelFromDPBSize);
}

TEST(AvcLevels, EveryChosenLevelIsALevelAndRanksByItsLimits)
{
	// Every 8-bit value is tried, so numbers that are not levels must be refused and get rank -1.
	for (int level = 0; level < 256; level++) {
		bool known = avc_table().count(level) != 0;
		EXPECT_EQ(AL_AVC_CheckLevel(level), known) << level;
		if (known) {
			EXPECT_EQ(AL_AVC_GetMaxCPBSize(level), avc_table().at(level).max_cpb)
			        << level;
			EXPECT_EQ(AL_AVC_GetLevelRank(level),
			          std::find(kAvcOrder.begin(), kAvcOrder.end(), level) -
			                  kAvcOrder.begin());
		} else {
			EXPECT_EQ(AL_AVC_GetLevelRank(level), -1) << level;
		}
	}
	// Comparing AVC levels by number would put 9 below 10, so comparisons have to go through the
	// rank.
	EXPECT_LT(AL_AVC_GetLevelRank(10), AL_AVC_GetLevelRank(9));
	EXPECT_LT(AL_AVC_GetLevelRank(9), AL_AVC_GetLevelRank(11));
	EXPECT_EQ(AL_AVC_GetMaxCPBSize(70), 800000u);
}

TEST(AvcLevels, Examples)
{
	// 8160 macroblocks is 120 x 68, a 1920x1088 picture, and fits the 8192 of level 40. Level 41
	// has the same limit, so 8193 goes straight to 42.
	EXPECT_EQ(AL_AVC_GetLevelFromFrameSize(8160), 40);
	EXPECT_EQ(AL_AVC_GetLevelFromFrameSize(8193), 42);
	EXPECT_EQ(AL_AVC_GetLevelFromFrameSize(139265), AL_LEVEL_NONE);
	// Level 10 admits 64 and level 9 admits 128, so 100 and 65 both need 9 while 64 still fits 10.
	EXPECT_EQ(AL_AVC_GetLevelFromBitRate(100), 9);
	EXPECT_EQ(AL_AVC_GetLevelFromBitRate(64), 10);
	EXPECT_EQ(AL_AVC_GetLevelFromBitRate(65), 9);
	EXPECT_EQ(AL_AVC_GetMaxCPBSize(41), 62500u);
	EXPECT_EQ(AL_AVC_GetMaxCPBSize(9), 350u);
	// An empty table of limits admits nothing, so even the value 1 finds no level.
	EXPECT_EQ(GetRequiredLevel(1, nullptr, 0), AL_LEVEL_NONE);
}

TEST(AvcLevels, DpbFramesAreClampedAndSmallSidesTakeAWholeMacroblock)
{
	// Sides count in whole macroblocks of 16, rounded down, but at least one. 1920x1080 is 120 x
	// 67 = 8040, and 32768 / 8040 gives 4. The quotient is then held between 2 and 16, so 81
	// becomes 16 and 0 becomes 2. In the last row 15 lines still count as one macroblock, leaving
	// 396 / 256 = 1, raised to 2.
	struct Case {
		int level, width, height, frames;
	} cases[] = {
	        {40, 1920, 1080, 4},   // 32768 / (120 x 67)
	        {30, 176, 144, 16},    // 8100 / 99 = 81
	        {51, 16384, 16384, 2}, // 184320 / 1048576 = 0
	        {40, 8, 8, 16},        // one macroblock
	        {10, 1, 4096, 2},      // 396 / 256 = 1
	        {10, 4096, 15, 2},
	};
	for (const Case &c : cases)
		EXPECT_EQ(AL_AVC_GetMaxDPBSize(c.level, c.width, c.height), c.frames)
		        << c.level << " " << c.width << "x" << c.height;
}

TEST(AvcLevels, SliceCountsFollowTheSliceRateIn64Bits)
{
	// The result is the smaller of the requested slices and the limit from the slice rate. In the
	// first row 216000000 / 60000 = 3600, and 3600 / 60 = 60, so 100 is cut to 60 while 59 stays.
	// At level 62 the product 2 x 1000 x 16711680 is 33423360000, which 32 bits cannot hold;
	// divided by 120000 and then by 24 it gives 11605.
	struct Case {
		int profile, level;
		uint32_t n, t, slices, expected;
	} cases[] = {
	        {77, 31, 1000, 60000, 100, 60}, // 2 x 1000 x 108000 / 60000 / 60
	        {77, 31, 1000, 60000, 59, 59},
	        {77, 21, 1000, 60000, 100, 100}, // no slice-rate limit below level 3
	        {66, 31, 1000, 60000, 100, 100}, // Baseline has none
	        {88, 51, 1000, 60000, 500, 500},
	        {100, 62, 1000, 120000, 20000, 11605}, // 2 n MaxMBPS passes 32 bits
	        {100, 60, 1000, 120000, 20000, 2901},
	        {100, 51, 1000, 0, 77, 77}, // no timing: the count
	};
	for (const Case &c : cases)
		EXPECT_EQ(AL_AVC_GetMaxNumberOfSlices(c.profile, c.level, c.n, c.t, c.slices),
		          c.expected)
		        << c.profile << " level " << c.level << " t " << c.t;
}

TEST(AvcLevelsDeath, AZeroSideIsAProgrammingError)
{
	// A side of zero stops the process and is not rounded up to one macroblock as a side of 1 to
	// 15 is.
	EXPECT_DEATH(AL_AVC_GetMaxDPBSize(40, 0, 1080), "iWidth");
	EXPECT_DEATH(AL_AVC_GetMaxDPBSize(40, 1920, 0), "iHeight");
}

TEST(HevcLevels, ChoosersPickTheLowestLevelThatAdmitsTheValue)
{
	const auto &t = hevc_table();
	check_chooser(
	        "frame size", kHevcOrder, [&](int l) { return t.at(l).max_luma_ps; },
	        AL_HEVC_GetLevelFromFrameSize);
	check_chooser(
	        "pixel rate", kHevcOrder, [&](int l) { return t.at(l).max_luma_sr; },
	        AL_HEVC_GetLevelFromPixRate);
	// The chooser also needs the tier, so a lambda fixes it and leaves the one-argument form that
	// check_chooser calls.
	check_chooser(
	        "main-tier bit rate", kHevcOrder, [&](int l) { return t.at(l).max_br_main; },
	        [](uint64_t v) { return AL_HEVC_GetLevelFromBitRate(v, false); });
	check_chooser(
	        "high-tier bit rate", kHevcOrder, [&](int l) { return t.at(l).max_br_high; },
	        [](uint64_t v) { return AL_HEVC_GetLevelFromBitRate(v, true); });
}

TEST(HevcLevels, TablesByLevel)
{
	for (int level = 0; level < 256; level++) {
		auto found = hevc_table().find(level);
		EXPECT_EQ(AL_HEVC_CheckLevel(level), found != hevc_table().end()) << level;
		// Values that are not levels are tested only against the level check; the other lookups
		// are not called for them.
		if (found == hevc_table().end())
			continue;
		// The second argument selects the tier, 0 for main and 1 for high.
		EXPECT_EQ(AL_HEVC_GetMaxCPBSize(level, 0), found->second.max_cpb_main) << level;
		EXPECT_EQ(AL_HEVC_GetMaxCPBSize(level, 1), found->second.max_cpb_high) << level;
		EXPECT_EQ(AL_HEVC_GetMaxNumberOfSlices(level), found->second.max_slices) << level;
	}
}

TEST(HevcLevels, Examples)
{
	// 2073600 samples is 1920x1080, below level 40's 2228224. The next two values are that picture
	// at 30 and at 60 frames a second, and the higher rate needs level 41.
	EXPECT_EQ(AL_HEVC_GetLevelFromFrameSize(2073600), 40);
	EXPECT_EQ(AL_HEVC_GetLevelFromPixRate(62208000), 40);
	EXPECT_EQ(AL_HEVC_GetLevelFromPixRate(124416000), 41);
	EXPECT_EQ(AL_HEVC_GetLevelFromPixRate(4278190081ull), AL_LEVEL_NONE);
	// 10000 needs level 31 in either tier, but from level 40 up the tiers differ: 25000 fits level
	// 40 in the high tier and only level 50 in the main tier.
	EXPECT_EQ(AL_HEVC_GetLevelFromBitRate(10000, false), 31);
	EXPECT_EQ(AL_HEVC_GetLevelFromBitRate(10000, true), 31);
	EXPECT_EQ(AL_HEVC_GetLevelFromBitRate(25000, false), 50);
	EXPECT_EQ(AL_HEVC_GetLevelFromBitRate(25000, true), 40);
	EXPECT_EQ(AL_HEVC_GetMaxDPBSize(40, 1920, 1080), 6);
	EXPECT_EQ(AL_HEVC_GetMaxDPBSize(50, 1920, 1080), 16);
	// This lookup answers for the picture buffer alone. Six frames give level 10 even though a
	// picture of this size needs level 40, so the frame size has to be looked up separately.
	EXPECT_EQ(AL_HEVC_GetLevelFromDPBSize(6, 2073600), 10);
	EXPECT_EQ(AL_HEVC_GetLevelFromDPBSize(8, 2073600), 50);
	EXPECT_EQ(AL_HEVC_GetMaxCPBSize(41, 0), 20000u);
	EXPECT_EQ(AL_HEVC_GetMaxCPBSize(41, 1), 50000u);
	EXPECT_EQ(AL_HEVC_GetMaxCPBSize(62, 0), 240000u);
	EXPECT_EQ(AL_HEVC_GetLevelFromNumCore(3), 31);
	EXPECT_EQ(AL_HEVC_GetLevelFromNumCore(4), 40);
	EXPECT_EQ(AL_HEVC_GetLevelFromNumCore(21), AL_LEVEL_NONE);
	// A negative count finds no level; it is not taken as a small count that the lowest level
	// would admit.
	EXPECT_EQ(AL_HEVC_GetLevelFromNumCore(-1), AL_LEVEL_NONE);
}

TEST(HevcLevels, DpbStepsOfAPicture)
{
	// Level 4 allows 2228224 samples a picture.
	struct Case {
		int width, height, frames;
	} cases[] = {
	        {557056, 1, 16}, {557057, 1, 12}, {1114112, 1, 12},
	        {1114113, 1, 9}, {1485482, 1, 9}, {1485483, 1, 8},
	        {1671168, 1, 8}, {1671169, 1, 6}, {65535, 65535, 6},
	};
	for (const Case &c : cases)
		EXPECT_EQ(AL_HEVC_GetMaxDPBSize(40, c.width, c.height), c.frames) << c.width;
	// Without the 9-frame step: at 1485482 samples a level-4 picture counts 8 frames.
	EXPECT_EQ(AL_HEVC_GetLevelFromDPBSize(9, 1485482), 50);
	// No level allows more than 16 frames, so 17 fails even for a picture of one sample.
	EXPECT_EQ(AL_HEVC_GetLevelFromDPBSize(17, 1), AL_LEVEL_NONE);
}

} // namespace
