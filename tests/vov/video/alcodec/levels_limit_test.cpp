// The level lookups against the level tables of the two standards, typed here independently of
// the library's own tables.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <map>
#include <vector>

#include "src/vov/video/alcodec/lib_common/levels_limit.h"

namespace {

// H.264 Table A-1, by level_idc (9 is level 1b).
struct AvcLevel {
	// The rows below fill these by position. Rates and sizes of pictures are in macroblocks; level
	// 1b differs from level 1 only in the last two.
	uint64_t max_mbps, max_fs, max_dpb_mbs, max_br, max_cpb;
};

// The map iterates by number, with 9 before 10, which is not the order of the levels; kAvcOrder
// gives that. The table is built on the first call and lives on, so callers may keep the
// reference.
const std::map<int, AvcLevel> &avc_table()
{
	static const std::map<int, AvcLevel> table = {
	        {10, {1485, 99, 396, 64, 175}},
	        {9, {1485, 99, 396, 128, 350}},
	        {11, {3000, 396, 900, 192, 500}},
	        {12, {6000, 396, 2376, 384, 1000}},
	        {13, {11880, 396, 2376, 768, 2000}},
	        {20, {11880, 396, 2376, 2000, 2000}},
	        {21, {19800, 792, 4752, 4000, 4000}},
	        {22, {20250, 1620, 8100, 4000, 4000}},
	        {30, {40500, 1620, 8100, 10000, 10000}},
	        {31, {108000, 3600, 18000, 14000, 14000}},
	        {32, {216000, 5120, 20480, 20000, 20000}},
	        {40, {245760, 8192, 32768, 20000, 25000}},
	        {41, {245760, 8192, 32768, 50000, 62500}},
	        {42, {522240, 8704, 34816, 50000, 62500}},
	        {50, {589824, 22080, 110400, 135000, 135000}},
	        {51, {983040, 36864, 184320, 240000, 240000}},
	        {52, {2073600, 36864, 184320, 240000, 240000}},
	        {60, {4177920, 139264, 696320, 240000, 240000}},
	        {61, {8355840, 139264, 696320, 480000, 480000}},
	        {62, {16711680, 139264, 696320, 800000, 800000}},
	};
	return table;
}

// H.265 Tables A.8 and A.9 (general tier and level limits); below level 4 the high tier has the
// main tier's limits.
struct HevcLevel {
	// Also filled by position: main and high tier stand side by side, first for the bit rate and
	// then for the CPB size.
	uint64_t max_luma_ps, max_luma_sr, max_br_main, max_br_high, max_cpb_main, max_cpb_high,
	        max_slices;
};

const std::map<int, HevcLevel> &hevc_table()
{
	static const std::map<int, HevcLevel> table = {
	        {10, {36864, 552960, 128, 128, 350, 350, 16}},
	        {20, {122880, 3686400, 1500, 1500, 1500, 1500, 16}},
	        {21, {245760, 7372800, 3000, 3000, 3000, 3000, 20}},
	        {30, {552960, 16588800, 6000, 6000, 6000, 6000, 30}},
	        {31, {983040, 33177600, 10000, 10000, 10000, 10000, 40}},
	        {40, {2228224, 66846720, 12000, 30000, 12000, 30000, 75}},
	        {41, {2228224, 133693440, 20000, 50000, 20000, 50000, 75}},
	        {50, {8912896, 267386880, 25000, 100000, 25000, 100000, 200}},
	        {51, {8912896, 534773760, 40000, 160000, 40000, 160000, 200}},
	        {52, {8912896, 1069547520, 60000, 240000, 60000, 240000, 200}},
	        {60, {35651584, 1069547520, 60000, 240000, 60000, 240000, 600}},
	        {61, {35651584, 2139095040, 120000, 480000, 120000, 480000, 600}},
	        {62, {35651584, 4278190080, 240000, 800000, 240000, 800000, 600}},
	};
	return table;
}

// Level 1b (9) stands between 1 and 1.1, since its bit rate of 128 lies between their 64 and 192.
// The index in this list is the rank that the library must report.
const std::vector<int> kAvcOrder = {10, 9,  11, 12, 13, 20, 21, 22, 30, 31,
                                    32, 40, 41, 42, 50, 51, 52, 60, 61, 62};
const std::vector<int> kHevcOrder = {10, 20, 21, 30, 31, 40, 41, 50, 51, 52, 60, 61, 62};

// Every limit of a chooser's standard column, and one past it: the chosen level admits the
// value, the level ranked just below it does not, and past the last limit no level is chosen.
void check_chooser(const char *name, const std::vector<int> &order,
                   const std::function<uint64_t(int)> &limit_of,
                   const std::function<uint8_t(uint64_t)> &choose)
{
	// Levels with equal limits add the same values again, which does no harm.
	std::vector<uint64_t> values;
	for (int level : order)
		values.insert(values.end(), {limit_of(level), limit_of(level) + 1});
	for (uint64_t value : values) {
		uint8_t level = choose(value);
		// No level is a right answer only for a value above the highest level's limit.
		if (level == AL_LEVEL_NONE) {
			EXPECT_GT(value, limit_of(order.back())) << name << " " << value;
			continue;
		}
		auto rank = std::find(order.begin(), order.end(), level);
		// Leaves the function before the end iterator could be used to reach the level below.
		ASSERT_NE(rank, order.end()) << name << " chose " << int(level);
		EXPECT_GE(limit_of(level), value) << name << " " << value;
		if (rank != order.begin()) {
			// Strictly less, so that of several levels with one limit the first must be chosen:
			// 396 macroblocks fit levels 11, 12, 13 and 20, and an answer of 12 fails because 11
			// admits 396 as well.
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
	// Goes through all values of a byte, so numbers between the real levels are tried too.
	for (int level = 0; level < 256; level++) {
		bool known = avc_table().count(level) != 0;
		EXPECT_EQ(AL_AVC_CheckLevel(level), known) << level;
		if (known) {
			EXPECT_EQ(AL_AVC_GetMaxCPBSize(level), avc_table().at(level).max_cpb)
			        << level;
			// The rank is the position in kAvcOrder: 0 for level 10, 1 for level 9, 2 for level
			// 11.
			EXPECT_EQ(AL_AVC_GetLevelRank(level),
			          std::find(kAvcOrder.begin(), kAvcOrder.end(), level) -
			                  kAvcOrder.begin());
		} else {
			EXPECT_EQ(AL_AVC_GetLevelRank(level), -1) << level;
		}
	}
	EXPECT_LT(AL_AVC_GetLevelRank(10), AL_AVC_GetLevelRank(9));
	EXPECT_LT(AL_AVC_GetLevelRank(9), AL_AVC_GetLevelRank(11));
	// 70 is no level, yet the lookup answers with the CPB size of the highest one, 62.
	EXPECT_EQ(AL_AVC_GetMaxCPBSize(70), 800000u);
}

TEST(AvcLevels, Examples)
{
	// 8160 is 120 x 68 macroblocks, a 1920x1080 picture with its height rounded up.
	EXPECT_EQ(AL_AVC_GetLevelFromFrameSize(8160), 40);
	// One more than levels 40 and 41 allow, so the answer skips to 42.
	EXPECT_EQ(AL_AVC_GetLevelFromFrameSize(8193), 42);
	EXPECT_EQ(AL_AVC_GetLevelFromFrameSize(139265), AL_LEVEL_NONE);
	// Above the 64 of level 1 and within the 128 of level 1b, so the answer is the numerically
	// smaller 9.
	EXPECT_EQ(AL_AVC_GetLevelFromBitRate(100), 9);
	EXPECT_EQ(AL_AVC_GetLevelFromBitRate(64), 10);
	EXPECT_EQ(AL_AVC_GetLevelFromBitRate(65), 9);
	EXPECT_EQ(AL_AVC_GetMaxCPBSize(41), 62500u);
	EXPECT_EQ(AL_AVC_GetMaxCPBSize(9), 350u);
	EXPECT_EQ(GetRequiredLevel(1, nullptr, 0), AL_LEVEL_NONE);
}

TEST(AvcLevels, DpbFramesAreClampedAndSmallSidesTakeAWholeMacroblock)
{
	// Sides are divided by 16 and rounded down, but count as at least one macroblock, and the
	// quotient is held between 2 and 16 frames. At level 10 a 1x4096 picture is 1 x 256
	// macroblocks, 396 / 256 gives 1, and the result is raised to 2.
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
	// The result is the smaller of the given slice count and the limit from the slice rate. For
	// level 62, 2 x 1000 x 16711680 / 120000 is 278528, and a 24th of that, rounded down, is
	// 11605; the first product is about 33 billion, so 32-bit arithmetic would give another
	// number.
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
	// The second argument is a pattern that must match the error output of the dying process, so
	// the message has to name the parameter.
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
	// The lambda fixes the tier flag, as check_chooser takes functions of the value alone.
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
		// Numbers that are no level have no row to compare with; for them only AL_HEVC_CheckLevel
		// is tested.
		if (found == hevc_table().end())
			continue;
		EXPECT_EQ(AL_HEVC_GetMaxCPBSize(level, 0), found->second.max_cpb_main) << level;
		EXPECT_EQ(AL_HEVC_GetMaxCPBSize(level, 1), found->second.max_cpb_high) << level;
		EXPECT_EQ(AL_HEVC_GetMaxNumberOfSlices(level), found->second.max_slices) << level;
	}
}

TEST(HevcLevels, Examples)
{
	// A 1920x1080 picture: too large for level 31 with 983040 samples, within the 2228224 of level
	// 40.
	EXPECT_EQ(AL_HEVC_GetLevelFromFrameSize(2073600), 40);
	// 1920x1080 at 30 pictures a second, and on the next line at 60, which doubles the rate past
	// level 40.
	EXPECT_EQ(AL_HEVC_GetLevelFromPixRate(62208000), 40);
	EXPECT_EQ(AL_HEVC_GetLevelFromPixRate(124416000), 41);
	EXPECT_EQ(AL_HEVC_GetLevelFromPixRate(4278190081ull), AL_LEVEL_NONE);
	EXPECT_EQ(AL_HEVC_GetLevelFromBitRate(10000, false), 31);
	EXPECT_EQ(AL_HEVC_GetLevelFromBitRate(10000, true), 31);
	// The tier decides: the main tier reaches 25000 only at level 50, while level 40 allows 30000
	// in the high tier.
	EXPECT_EQ(AL_HEVC_GetLevelFromBitRate(25000, false), 50);
	EXPECT_EQ(AL_HEVC_GetLevelFromBitRate(25000, true), 40);
	// The picture takes more than three quarters of level 40's largest size, which leaves 6
	// frames. On the next line it takes less than a quarter of level 50's, which gives 16.
	EXPECT_EQ(AL_HEVC_GetMaxDPBSize(40, 1920, 1080), 6);
	EXPECT_EQ(AL_HEVC_GetMaxDPBSize(50, 1920, 1080), 16);
	// Six frames are granted whatever the picture size, so the lowest level is returned although
	// this picture would not fit it. Eight frames need level 50, since levels 40 and 41 give only
	// 6 at this size.
	EXPECT_EQ(AL_HEVC_GetLevelFromDPBSize(6, 2073600), 10);
	EXPECT_EQ(AL_HEVC_GetLevelFromDPBSize(8, 2073600), 50);
	EXPECT_EQ(AL_HEVC_GetMaxCPBSize(41, 0), 20000u);
	EXPECT_EQ(AL_HEVC_GetMaxCPBSize(41, 1), 50000u);
	EXPECT_EQ(AL_HEVC_GetMaxCPBSize(62, 0), 240000u);
	EXPECT_EQ(AL_HEVC_GetLevelFromNumCore(3), 31);
	EXPECT_EQ(AL_HEVC_GetLevelFromNumCore(4), 40);
	EXPECT_EQ(AL_HEVC_GetLevelFromNumCore(21), AL_LEVEL_NONE);
	EXPECT_EQ(AL_HEVC_GetLevelFromNumCore(-1), AL_LEVEL_NONE);
}

TEST(HevcLevels, DpbStepsOfAPicture)
{
	// Level 4 allows 2228224 samples a picture.
	struct Case {
		// The steps lie at a quarter, a half, two thirds and three quarters of 2228224, each tried
		// at its last sample count and one above. The last row multiplies to more than a signed
		// 32-bit integer holds and must still give 6.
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
	// No level gives more than 16 frames, however small the picture.
	EXPECT_EQ(AL_HEVC_GetLevelFromDPBSize(17, 1), AL_LEVEL_NONE);
}

} // namespace
