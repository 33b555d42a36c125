// The printed settings against a dump of the defaults kept beside the tests.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include "src/vov/video/alcodec/lib_common_enc/settings.h"
#include "src/vov/video/alcodec/lib_common_enc/settings_dump.h"
#include "tests/support/capture.h"

namespace {

using zercam::test::printed_by;

// Reads the whole file as one string. A file that cannot be opened gives an empty string instead
// of an error, so the caller has to test for that.
std::string fixture(const char *name)
{
	std::ifstream file(std::string(ZERCAM_ALCODEC_FIXTURES) + "/" + name);
	std::ostringstream text;
	text << file.rdbuf();
	return text.str();
}

TEST(SettingsDump, DefaultsMatchTheGoldenDump)
{
	TEncSettings settings;
	AL_Settings_SetDefaults(&settings);
	const std::string golden = fixture("default_settings_dump.txt");
	// Stops the test here if the dump was not read. Otherwise the comparison below would report a
	// difference against nothing.
	ASSERT_FALSE(golden.empty());
	EXPECT_EQ(printed_by([&] { AL_Dump_TEncSettings(&settings); }), golden);
}

// The banners keep their numbers whatever the record holds; values land in their matrix row.
TEST(SettingsDump, BannersAndScalingListRows)
{
	TEncSettings settings;
	AL_Settings_SetDefaults(&settings);
	TEncChanParam &ch = settings.tChParam[0];
	ch.uEncWidth = 1280;
	ch.uEncHeight = 720;
	ch.eProfile = AL_PROFILE_AVC_HIGH;
	// Fills the last matrix with 0xC0 to 0xFF. The 64 values all differ, so a swapped or shifted
	// entry shows in the text.
	for (int i = 0; i < 64; ++i)
		settings.ScalingList[3][5][i] = uint8_t(0xC0 + i);
	settings.SclFlag[2][4] = 1;
	settings.DcCoeff[7] = 0x10;
	const std::string dump = printed_by([&] { AL_Dump_TEncSettings(&settings); });
	EXPECT_EQ(dump.find("##############################AL_Dump_TEncSettings(134) 1280x720 "
	                    "profile=0x00000064 start##########################\n"),
	          0u);
	// Only presence is checked for the end banner, while the start banner must sit at offset 0.
	EXPECT_NE(dump.find("##############################AL_Dump_TEncSettings(195) 1280x720 "
	                    "profile=0x00000064 end##########################\n"),
	          std::string::npos);
	// Expected text of that matrix: four rows of 16 values, so row 1 opens with 0xd0. The closing
	// braces also prove that it ends the array.
	std::string last_matrix = "    {\n";
	for (int row = 0; row < 4; ++row) {
		for (int i = 0; i < 16; ++i) {
			char value[8];
			// Each value prints as five characters, such as "0xc0,", and with the terminator this
			// fits the 8 bytes.
			std::snprintf(value, sizeof(value), "0x%02x,", 0xC0 + row * 16 + i);
			last_matrix += value;
		}
		last_matrix += "\n";
	}
	last_matrix += "    },\n  },\n};\n";
	EXPECT_NE(dump.find(last_matrix), std::string::npos);
	// Index 4 is the fifth value of the row. The text goes on into another row, because row 2 is
	// not the last.
	EXPECT_NE(dump.find("  {0x00,0x00,0x00,0x00,0x01,0x00},\n  {0x00"), std::string::npos);
	EXPECT_NE(dump.find("DcCoeff[8] = {0x00,0x00,0x00,0x00,0x00,0x00,0x00,0x10}\n"),
	          std::string::npos);
}

TEST(SettingsDump, RateControlAndGopRecordsAlone)
{
	TEncSettings settings;
	AL_Settings_SetDefaults(&settings);
	TRCParam &rc = settings.tChParam[0].tRCParam;
	rc.pMaxPictureSize[0] = 1000;
	// All bits set must print as 4294967295; a signed format would show -1.
	rc.uTargetBitRate = 0xFFFFFFFF;
	EXPECT_EQ(printed_by([&] { AL_Dump_TRCParam(&rc); }),
	          "eRCMode=0x0\nuInitialRemDelay=135000\nuCPBSize=270000\nuFrameRate=30\n"
	          "uClkRatio=1000\nuTargetBitRate=4294967295\nuMaxBitRate=4000000\niInitialQP=-1\n"
	          "iMinQP=0\niMaxQP=51\nuIPDelta=-1\nuPBDelta=-1\nbUseGoldenRef=0\n"
	          "uPGoldenDelta=2\nuGoldenRefFrequency=10\neOptions=0x11\nuNumPel=0\n"
	          "uMaxPSNR=4200\nuMaxPelVal=255\npMaxPictureSize=[1000, 0, 0]\n");
	TGopParam &gop = settings.tChParam[0].tGopParam;
	// Here the sign has to survive: -2 must not come out as a large unsigned number.
	gop.tempDQP[3] = -2;
	EXPECT_EQ(printed_by([&] { AL_Dump_TGopParam(&gop); }),
	          "eMode=0x2\nuGopLength=30\nuNumB=0\nuFreqGoldenRef=0\nuFreqIDR=2147483647\n"
	          "bEnableLT=0\nbLTRC=0\nuFreqLT=0\neGdrMode=0x0\ntempDQP[4]={0,0,0,-2}\n");
}

} // namespace
