/*
 * Checks the settings record from its defaults through the adjustments made for each codec to the
 * limits worked out from profile, level and tier. Most cases start from a fully defaulted record
 * and change only a few fields, so a failure points at those. The order matters: the defaults
 * overwrite the profile, so it is set after them, and AL_Settings_SetDefaultParam runs last
 * because it reads the profile.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "src/vov/video/alcodec/lib_common_enc/settings.h"

namespace {

// Only the profile is replaced here. The other fields still hold the HEVC defaults until
// AL_Settings_SetDefaultParam adapts them.
TEncSettings defaults_for(AL_EProfile eProfile)
{
	TEncSettings settings;
	AL_Settings_SetDefaults(&settings);
	settings.tChParam[0].eProfile = eProfile;
	return settings;
}

TEST(Settings, DefaultsAreHevcMainAtLevel51)
{
	TEncSettings settings;
	// Fills the record with a non-zero pattern first, so a checked field that the defaults skip
	// shows up as 0xA5 bytes instead of passing as zero by luck.
	std::memset(&settings, 0xA5, sizeof settings);
	AL_Settings_SetDefaults(&settings);
	const TEncChanParam &ch = settings.tChParam[0];
	EXPECT_EQ(ch.eProfile, AL_PROFILE_HEVC_MAIN);
	EXPECT_EQ(ch.ePicFormat, 0x188u);
	EXPECT_EQ(ch.uLevel, 51);
	EXPECT_EQ(ch.pMeRange[1][1], -1);
	EXPECT_EQ(ch.LdaFactors[5], 151);
	EXPECT_EQ(ch.tRCParam.iInitialQP, -1);
	EXPECT_EQ(ch.tRCParam.uTargetBitRate, 4000000u);
	EXPECT_EQ(ch.tRCParam.eOptions, 17u);
	EXPECT_EQ(ch.tGopParam.uFreqIDR, 0x7FFFFFFFu);
	EXPECT_EQ(ch.tGopParam.uGopLength, 30);
	EXPECT_EQ(ch.uNumCore, 0);
	EXPECT_EQ(settings.eScalingList, 3u);
	EXPECT_EQ(settings.NumLayer, 1);
	EXPECT_EQ(settings.ScalingList[3][5][63], 0);
	EXPECT_EQ(settings.bEnableWatchdog, 0);
}

TEST(Settings, CodecAdjustments)
{
	TEncSettings avc = defaults_for(AL_PROFILE_AVC_HIGH);
	avc.tChParam[0].eEncOptions |= 1u << 15;
	avc.tChParam[0].tGopParam.bLTRC = 1;
	EXPECT_EQ(AL_Settings_SetDefaultParam(&avc), 3u);
	EXPECT_EQ(avc.tChParam[0].uMaxCuSize, 4);
	EXPECT_EQ(avc.eScalingList, 0u);
	EXPECT_EQ(avc.tChParam[0].eEncTools, 0x1Cu);
	// Bit 2 is added and the default 17 is kept, giving 21.
	EXPECT_EQ(avc.tChParam[0].tRCParam.eOptions, 17u | 4u);
	EXPECT_EQ(avc.tChParam[0].tGopParam.bEnableLT, 1);

	TEncSettings hevc = defaults_for(AL_PROFILE_HEVC_MAIN);
	hevc.tChParam[0].uCabacInitIdc = 2;
	EXPECT_EQ(AL_Settings_SetDefaultParam(&hevc), 1u);
	EXPECT_EQ(hevc.eScalingList, 1u);
	// The 2 set above comes back as 1.
	EXPECT_EQ(hevc.tChParam[0].uCabacInitIdc, 1);
	EXPECT_EQ(hevc.tChParam[0].uMaxCuSize, 5);

	TEncSettings jpeg = defaults_for(AL_PROFILE_JPEG);
	// JPEG codes every picture on its own, so the B pictures asked for here must be gone and the
	// GOP length must be 1.
	jpeg.tChParam[0].tGopParam.uNumB = 2;
	EXPECT_EQ(AL_Settings_SetDefaultParam(&jpeg), 2u);
	EXPECT_EQ(jpeg.tChParam[0].tRCParam.iMaxQP, 100);
	EXPECT_EQ(jpeg.tChParam[0].tRCParam.iMinQP, 1);
	EXPECT_EQ(jpeg.tChParam[0].tGopParam.uGopLength, 1);
	EXPECT_EQ(jpeg.tChParam[0].tGopParam.uNumB, 0);
	EXPECT_EQ(jpeg.eAspectRatio, 4u);

	TEncSettings other = defaults_for(0x7000000);
	EXPECT_EQ(AL_Settings_SetDefaultParam(&other), 7u);
}

// Flags above the low byte can matter: 2158 is 110 + 2048 and 2170 is 122 + 2048. A profile
// without a factor gives 0xFFFFFFFF.
TEST(Settings, CpbFactors)
{
	struct Case {
		AL_EProfile profile;
		uint32_t factor;
	} cases[] = {
	        {66, 1000},
	        {578, 1000},
	        {100, 1250},
	        {4196, 1250},
	        {12388, 1250},
	        {2158, 3000},
	        {2170, 4000},
	        {0x1000002, 1000},
	        {0x1FC8004, 667},
	        {0x11C8004, 1333},
	        {0x1E30004, 2000},
	        {5, 0xFFFFFFFF},
	        {0x4000000, 0xFFFFFFFF},
	};
	for (const Case &c : cases)
		EXPECT_EQ(GetCpbVclFactor(c.profile), c.factor) << c.profile;
}

// The largest real product, 4000 * 800000 = 3200000000, passes the signed range but still fits 32
// unsigned bits, so it must come back exact. For profile 5 the factor is already 0xFFFFFFFF, and
// the result stays at that ceiling instead of wrapping.
TEST(Settings, MaxCpbSizeSaturatesWhereTheProductPasses32Bits)
{
	struct Case {
		AL_EProfile profile;
		uint8_t level, tier;
		uint32_t size;
	} cases[] = {
	        {AL_PROFILE_AVC_HIGH, 41, 0, 1250u * 62500},
	        {AL_PROFILE_AVC_C_BASELINE, 30, 0, 1000u * 10000},
	        {AL_PROFILE_HEVC_MAIN, 51, 0, 1000u * 40000},
	        {AL_PROFILE_HEVC_MAIN, 51, 1, 1000u * 160000},
	        {AL_PROFILE_AVC_HIGH_422, 62, 0, 4000u * 800000},
	        {5, 51, 0, 0xFFFFFFFF}, // no profile: no cap
	        {AL_PROFILE_JPEG, 51, 0, 0},
	};
	for (const Case &c : cases) {
		TEncChanParam ch = defaults_for(c.profile).tChParam[0];
		ch.uLevel = c.level;
		ch.uTier = c.tier;
		EXPECT_EQ(AL_Settings_GetMaxCPBSize(&ch), c.size) << c.profile;
	}
}

TEST(SettingsDeath, DefaultsNeedARecord)
{
	// The pattern is matched against what the dying process prints, so the message has to name the
	// parameter.
	EXPECT_DEATH(AL_Settings_SetDefaults(nullptr), "pSettings");
}

} // namespace
