// The level the coherency check chooses, against the standards' limits typed in the tests: for
// random sizes, rates, bit rates and GOPs the chosen level admits the picture size, the sample or
// macroblock rate, the bit rate (with the library's profile factors) and the decoded-picture
// buffer, and the level ranked just below fails one of them, unless the caller's level was higher.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "src/vov/video/alcodec/lib_common_enc/enc_utils.h"
#include "src/vov/video/alcodec/lib_common_enc/settings_checks.h"
#include "tests/vov/video/alcodec/support/level_tables.h"
#include "tests/vov/video/alcodec/support/settings_fixture.h"

namespace {

using namespace zercam::test::levels;
using zercam::test::settings_for;

constexpr TFourCC kSettingsLevelOracleNv12 = AL_FOURCC('N', 'V', '1', '2');
constexpr int kRounds = 3000;

uint64_t ceil_div(uint64_t a, uint64_t b)
{
	return (a + b - 1) / b;
}

// H.264 Table A-1 bit rates are in 1000 bits per kbit/s for Baseline and Main, 1250 for High.
uint64_t avc_factor(AL_EProfile eProfile)
{
	return eProfile == AL_PROFILE_AVC_HIGH ? 1250 : 1000;
}

bool avc_level_admits(int level, const TEncChanParam &ch)
{
	const AvcLevel &limits = avc_table().at(level);
	const uint64_t mbs = ceil_div(ch.uEncWidth, 16) * ceil_div(ch.uEncHeight, 16);
	return mbs <= limits.max_fs && mbs * ch.tRCParam.uFrameRate <= limits.max_mbps &&
	       ceil_div(ch.tRCParam.uMaxBitRate, avc_factor(ch.eProfile)) <= limits.max_br &&
	       mbs * AL_GetNumRefFrames(&ch) <= limits.max_dpb_mbs;
}

// H.265 A.4.2: the decoded-picture buffer grows as the picture shrinks against the level's
// largest.
uint64_t hevc_max_dpb(uint64_t samples, uint64_t max_luma_ps)
{
	if (4 * samples <= max_luma_ps)
		return 16;
	if (2 * samples <= max_luma_ps)
		return 12;
	if (4 * samples <= 3 * max_luma_ps)
		return 8;
	return 6;
}

bool hevc_level_admits(int level, const TEncChanParam &ch)
{
	const HevcLevel &limits = hevc_table().at(level);
	const uint64_t samples = uint64_t(ch.uEncWidth) * ch.uEncHeight;
	return samples <= limits.max_luma_ps &&
	       samples * ch.tRCParam.uFrameRate <= limits.max_luma_sr &&
	       ceil_div(ch.tRCParam.uMaxBitRate, 1000) <= limits.max_br_main &&
	       uint64_t(AL_GetNumRefFrames(&ch)) + 1 <= hevc_max_dpb(samples, limits.max_luma_ps);
}

struct Codec {
	const char *name;
	AL_EProfile profiles[2];
	const std::vector<int> &order;
	bool (*admits)(int, const TEncChanParam &);
};

void random_gop(std::mt19937 &random, TGopParam &gop)
{
	if (random() % 2) {
		gop.eMode = 2;
		gop.uNumB = uint8_t(random() % 5);
	} else {
		const uint8_t kPyramids[] = {3, 5, 7, 15};
		gop.eMode = 4;
		gop.uNumB = kPyramids[random() % 4];
	}
	gop.uGopLength = uint16_t(gop.uNumB + 1 + random() % 300);
}

void check_codec(const Codec &codec)
{
	std::mt19937 random(20261213);
	int raised = 0, refused = 0;
	for (int round = 0; round < kRounds; ++round) {
		const AL_EProfile profile = codec.profiles[random() % 2];
		const uint16_t width = uint16_t(2 * (8 + random() % 4096));
		const uint16_t height = uint16_t(2 * (8 + random() % 2300));
		TEncSettings settings = settings_for(profile, width, height);
		TEncChanParam &ch = settings.tChParam[0];
		ch.uNumCore = uint8_t(random() % 2);
		ch.tRCParam.uFrameRate = uint16_t(1 + random() % 240);
		// Bit rates from tens of kbit/s up, spread over the decades.
		ch.tRCParam.uTargetBitRate = ch.tRCParam.uMaxBitRate =
		        uint32_t(10000.0 * std::pow(10.0, (random() % 5000) / 1000.0));
		random_gop(random, ch.tGopParam);
		const int given = codec.order[random() % 3];
		ch.uLevel = uint8_t(given);
		const std::string trace = std::string(codec.name) + " " + std::to_string(width) +
		                          "x" + std::to_string(height) + "@" +
		                          std::to_string(ch.tRCParam.uFrameRate) + " " +
		                          std::to_string(ch.tRCParam.uMaxBitRate) + " B" +
		                          std::to_string(ch.tGopParam.uNumB);
		SCOPED_TRACE(trace);

		if (AL_Settings_CheckCoherency(&settings, &ch, kSettingsLevelOracleNv12, nullptr) ==
		    -1) {
			++refused;
			for (int level : codec.order)
				ASSERT_FALSE(codec.admits(level, ch)) << level;
			continue;
		}
		const auto chosen = std::find(codec.order.begin(), codec.order.end(), ch.uLevel);
		ASSERT_NE(chosen, codec.order.end()) << int(ch.uLevel);
		ASSERT_TRUE(codec.admits(*chosen, ch)) << int(ch.uLevel);
		if (*chosen != given) {
			++raised;
			ASSERT_NE(chosen, codec.order.begin());
			ASSERT_FALSE(codec.admits(*(chosen - 1), ch)) << int(ch.uLevel);
		}
	}
	// The draws reach both outcomes often enough to mean something.
	EXPECT_GT(raised, kRounds / 4);
	EXPECT_GT(refused, kRounds / 50);
}

TEST(SettingsLevelOracle, AvcLevelsMeetTableA1)
{
	check_codec(
	        {"AVC", {AL_PROFILE_AVC_MAIN, AL_PROFILE_AVC_HIGH}, kAvcOrder, avc_level_admits});
}

TEST(SettingsLevelOracle, HevcLevelsMeetTablesA8AndA9)
{
	check_codec({"HEVC",
	             {AL_PROFILE_HEVC_MAIN, AL_PROFILE_HEVC_MAIN},
	             kHevcOrder,
	             hevc_level_admits});
}

} // namespace
