// Which profile takes which bit depth and chroma mode, the lowest profile for each, and the level
// and tile-row lookups of the settings checks.
#include <gtest/gtest.h>

#include "src/vov/video/alcodec/lib_common_enc/settings_checks.h"
#include "tests/vov/video/alcodec/lib_common_enc/memory_stream.h"

namespace {

using zercam::test::MemoryStream;

// One question to IsProfileCompatible with its expected answer.
struct CompatibilityCase {
	AL_EProfile profile;
	int bit_depth;
	AL_EChromaMode chroma;
	bool compatible;
};

TEST(SettingsProfiles, Compatibility)
{
	// The raw HEVC values can be worked out from the bits named below. 0x1D08004 has bits 18, 19
	// and 21 clear, so 4:2:2 at 10 bits passes. 0x1DA0004 also has bit 21 clear, so the depth is
	// fine, but bit 19 is set and 4:2:2 is refused. 0x1F08004 has bit 21 set and fails at 10 bits
	// only.
	const CompatibilityCase cases[] = {
	        {AL_PROFILE_AVC_BASELINE, 8, AL_CHROMA_4_2_0, true},
	        {AL_PROFILE_AVC_BASELINE, 8, AL_CHROMA_MONO, false},
	        {AL_PROFILE_AVC_HIGH, 8, AL_CHROMA_MONO, true},
	        {AL_PROFILE_AVC_HIGH, 10, AL_CHROMA_4_2_0, false},
	        {AL_PROFILE_AVC_HIGH10_INTRA, 10, AL_CHROMA_4_2_0, true},
	        {AL_PROFILE_AVC_HIGH_422, 10, AL_CHROMA_4_2_2, true},
	        {AL_PROFILE_AVC_HIGH10, 8, AL_CHROMA_4_2_2, false},
	        {AL_PROFILE_HEVC_MAIN, 8, AL_CHROMA_4_2_0, true},
	        {AL_PROFILE_HEVC_MAIN, 10, AL_CHROMA_4_2_0, false},
	        {AL_PROFILE_HEVC_MAIN10, 10, AL_CHROMA_4_2_0, true},
	        {AL_PROFILE_HEVC_MAIN10, 10, AL_CHROMA_MONO, false},
	        // Range extensions: monochrome only (bit 18), 4:2:0 at most (bit 19), 8 bits (21).
	        {0x1FC8004, 8, AL_CHROMA_MONO, true},
	        {0x1FC8004, 8, AL_CHROMA_4_2_0, false},
	        {0x1F08004, 8, AL_CHROMA_4_2_2, true},
	        {0x1F08004, 10, AL_CHROMA_4_2_2, false},
	        {0x1D08004, 10, AL_CHROMA_4_2_2, true},
	        {0x1DA0004, 10, AL_CHROMA_4_2_2, false},
	        {AL_PROFILE_JPEG, 8, AL_CHROMA_4_2_2, true},
	        {AL_PROFILE_JPEG, 8, AL_CHROMA_MONO, true},
	        {AL_PROFILE_JPEG, 10, AL_CHROMA_4_2_0, false},
	        {AL_PROFILE_AVC_HIGH_422, 8, AL_CHROMA_4_4_4, false},
	        {AL_PROFILE_HEVC_MAIN, 12, AL_CHROMA_4_2_0, false},
	};
	for (const CompatibilityCase &c : cases)
		EXPECT_EQ(IsProfileCompatible(c.bit_depth, c.chroma, c.profile), c.compatible)
		        << std::hex << c.profile << std::dec << " " << c.bit_depth << " "
		        << c.chroma;
}

// Pins the exact profile for each codec, depth and chroma mode, with AL_PROFILE_NONE where no
// profile fits, as for 12 bits or 4:4:4. The value 578 is 66 with bit 9 set (66 + 512), so a
// comparison with plain 66 would fail.
TEST(SettingsProfiles, MinimumProfiles)
{
	struct Case {
		uint32_t codec;
		int bit_depth;
		AL_EChromaMode chroma;
		AL_EProfile profile;
	};
	const Case cases[] = {
	        {AL_CODEC_AVC, 8, AL_CHROMA_MONO, 100},
	        {AL_CODEC_AVC, 8, AL_CHROMA_4_2_0, 578},
	        {AL_CODEC_AVC, 8, AL_CHROMA_4_2_2, 122},
	        {AL_CODEC_AVC, 10, AL_CHROMA_MONO, 110},
	        {AL_CODEC_AVC, 10, AL_CHROMA_4_2_0, 110},
	        {AL_CODEC_AVC, 10, AL_CHROMA_4_2_2, 122},
	        {AL_CODEC_HEVC, 8, AL_CHROMA_MONO, 0x1FC8004},
	        {AL_CODEC_HEVC, 8, AL_CHROMA_4_2_0, 0x1000001},
	        {AL_CODEC_HEVC, 8, AL_CHROMA_4_2_2, 0x1F08004},
	        {AL_CODEC_HEVC, 10, AL_CHROMA_MONO, 0x1DC8004},
	        {AL_CODEC_HEVC, 10, AL_CHROMA_4_2_0, 0x1000002},
	        {AL_CODEC_HEVC, 10, AL_CHROMA_4_2_2, 0x1D08004},
	        {AL_CODEC_HEVC, 12, AL_CHROMA_4_2_0, AL_PROFILE_NONE},
	        {AL_CODEC_AVC, 8, AL_CHROMA_4_4_4, AL_PROFILE_NONE},
	        {AL_CODEC_JPEG, 8, AL_CHROMA_4_2_0, AL_PROFILE_NONE},
	};
	for (const Case &c : cases) {
		AL_EProfile profile = getMinimumProfile(c.codec, c.bit_depth, c.chroma);
		EXPECT_EQ(profile, c.profile) << c.codec << " " << c.bit_depth << " " << c.chroma;
		// The lowest profile takes what it was chosen for.
		if (profile != AL_PROFILE_NONE) {
			// Ties the two lookups together: a change to one table that the other does not follow
			// fails here. AL_PROFILE_NONE is left out because it stands for no match.
			EXPECT_TRUE(IsProfileCompatible(c.bit_depth, c.chroma, profile));
		}
	}
}

// The same number is judged by codec: 9 and 42 pass for AVC and fail for HEVC, while 62 passes for
// HEVC. JPEG accepts even 0. The last value carries 2 in its top byte, and its level is refused
// although HEVC Main takes 51 in the defaults.
TEST(SettingsProfiles, LevelsByCodec)
{
	EXPECT_TRUE(CheckLevel(AL_PROFILE_AVC_HIGH, 9));
	EXPECT_FALSE(CheckLevel(AL_PROFILE_HEVC_MAIN, 9));
	EXPECT_TRUE(CheckLevel(AL_PROFILE_HEVC_MAIN, 62));
	EXPECT_FALSE(CheckLevel(AL_PROFILE_HEVC_MAIN, 42));
	EXPECT_TRUE(CheckLevel(AL_PROFILE_AVC_HIGH, 42));
	EXPECT_TRUE(CheckLevel(AL_PROFILE_JPEG, 0));
	EXPECT_FALSE(CheckLevel(0x2000001, 51));
}

TEST(SettingsProfiles, HevcTileRows)
{
	// Pairs of level, written as ten times its number, and the expected count of tile rows.
	const std::pair<int, int> rows[] = {{10, 1}, {20, 1},  {21, 1},  {30, 2},  {31, 3}, {40, 5},
	                                    {41, 5}, {50, 11}, {52, 11}, {60, 22}, {62, 22}};
	MemoryStream out;
	for (auto [level, count] : rows)
		EXPECT_EQ(GetHevcMaxTileRow(level, out.file()), count) << level;
	// Has to come before the unknown level below, since the stream gathers the text of all the
	// calls. Known levels must print nothing.
	EXPECT_EQ(out.text(), "");
	EXPECT_EQ(GetHevcMaxTileRow(42, out.file()), 1);
	// An unknown level falls back to one row, and a null stream drops the message without changing
	// the result.
	EXPECT_EQ(GetHevcMaxTileRow(0, nullptr), 1);
	EXPECT_EQ(out.text(), "level:42\n");
}

// Only values above the limit change: 17 and INT16_MAX both become 16, while 16 itself stays.
// Negative values pass through untouched, so -1 keeps its meaning as the default. The message
// appears twice, once for each value that was lowered.
TEST(SettingsProfiles, ClampRangeKeepsTheCodecDefault)
{
	MemoryStream out;
	int16_t ranges[] = {-1, INT16_MIN, 16, 17, INT16_MAX};
	for (int16_t &range : ranges)
		ClampRange(&range, 16, out.file());
	EXPECT_EQ(ranges[0], -1);
	EXPECT_EQ(ranges[1], INT16_MIN);
	EXPECT_EQ(ranges[2], 16);
	EXPECT_EQ(ranges[3], 16);
	EXPECT_EQ(ranges[4], 16);
	EXPECT_EQ(out.text(),
	          "The Specified Range is too high !!\r\nThe Specified Range is too high !!\r\n");
}

} // namespace
