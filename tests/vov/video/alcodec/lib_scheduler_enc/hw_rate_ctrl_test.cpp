// The hardware rate control's records: each core's two sub-records in range of the command words
// they are packed into, sized after the core's share of the picture and the rates, kept when a
// change brings no rates; the EP3 buffers cleared; the statistics entries of a picture.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "src/vov/video/alcodec/lib_common_enc/enc_buffers.h"
#include "src/vov/video/alcodec/lib_common_enc/settings.h"
#include "src/vov/video/alcodec/lib_scheduler_enc/hw_rate_ctrl.h"

namespace {

// Default settings with the fields these tests depend on replaced. 25 with a clock ratio of 1000
// means 25 pictures a second, and a CPB size of 90000 is one second in 90 kHz units.
TRCParam rates(uint32_t uTarget, uint32_t uMax)
{
	TEncSettings settings;
	AL_Settings_SetDefaults(&settings);
	TRCParam rc = settings.tChParam[0].tRCParam;
	rc.eRCMode = 3;
	rc.uFrameRate = 25;
	rc.uClkRatio = 1000;
	rc.uTargetBitRate = uTarget;
	rc.uMaxBitRate = uMax;
	rc.uCPBSize = 90000;
	rc.iInitialQP = 32;
	rc.iMinQP = 10;
	rc.iMaxQP = 45;
	return rc;
}

TGopParam gop()
{
	TEncSettings settings;
	AL_Settings_SetDefaults(&settings);
	return settings.tChParam[0].tGopParam;
}

// Packed into the slice words and read back, field by field (Value20 is read back only).
void expect_round_trip(const TSliceRcParam &rc)
{
	// A value too wide for its field would be cut when packed and come back different, so an equal
	// result also shows that the value is in range.
	TSliceParam sp{};
	sp.RcWordsEnable = 1;
	sp.LcuWidth = 1;
	sp.Rc = rc;
	std::vector<uint32_t> words(128, 0);
	SliceParamToCmdRegsEnc1(&sp, words.data(), nullptr);
	TSliceParam back{};
	CmdRegsEnc1ToSliceParam(words.data(), &back);
	EXPECT_EQ(back.Rc.NumA, rc.NumA);
	EXPECT_EQ(back.Rc.NumB, rc.NumB);
	EXPECT_EQ(back.Rc.Size21, rc.Size21);
	EXPECT_EQ(back.Rc.Mode21, rc.Mode21);
	EXPECT_EQ(back.Rc.Size22, rc.Size22);
	EXPECT_EQ(back.Rc.Value22, rc.Value22);
	for (int i = 0; i < 4; i++)
		EXPECT_EQ(back.Rc.Qp23[i], rc.Qp23[i]) << i;
	EXPECT_EQ(back.Rc.Value24, rc.Value24);
	EXPECT_EQ(back.Rc.Byte24, rc.Byte24);
}

TEST(HwRateCtrl, CoreRecordsFollowTheCoreShareAndTheRates)
{
	TRCParam rc = rates(4000000, 5000000);
	TGopParam g = gop();
	struct Row {
		const char *name;
		uint16_t uWidth, uHeight;
		uint8_t uLcu;
		uint16_t uMaxLcuBits, uTileWidth;
		uint8_t uNumA;
		uint16_t uNumB;
		// Bytes per P picture of the core at the target and at the maximum rate.
		uint32_t uTarget, uMax;
	};
	// The third last number of a row is the expected column count, the next the row count: 1080 /
	// 32 rounds up to 34. A tile of 30 of 60 columns gets half the bytes. The last row asks for
	// 100 columns in a picture of 4, so it is held to 4 and gets the full share.
	const Row rows[] = {
	        // 4 Mbit/s at 25 fps: 160000 bits, 20000 bytes a picture; 5 Mbit/s: 25000.
	        {"HEVC 1080p, one core", 1920, 1080, 32, 3400, 60, 34, 60, 20000, 25000},
	        {"HEVC 1080p, half the columns", 1920, 1080, 32, 3400, 30, 34, 30, 10000, 12500},
	        {"AVC 720p", 1280, 720, 16, 850, 80, 45, 80, 20000, 25000},
	        {"a tile wider than the picture", 64, 64, 16, 850, 100, 4, 4, 20000, 25000},
	};
	for (const Row &row : rows) {
		SCOPED_TRACE(row.name);
		THwRcCoreParam core;
		// Filled with a pattern so that a checked field left unset by the call does not pass by
		// being zero.
		std::memset(&core, 0xA5, sizeof core);
		InitHwRateCtrlParam(&core, &rc, &g, row.uWidth, row.uHeight, row.uLcu,
		                    row.uMaxLcuBits, row.uTileWidth);
		EXPECT_EQ(core.uNeighbourValue, 0);
		const TSliceRcParam &intra = core.tPict[0];
		const TSliceRcParam &other = core.tPict[1];
		EXPECT_EQ(other.NumA, row.uNumA);
		EXPECT_EQ(other.NumB, row.uNumB);
		// The sizes are in bytes and may be off by one through rounding.
		EXPECT_NEAR(double(other.Size21), row.uTarget, 1);
		EXPECT_NEAR(double(other.Size22), row.uMax, 1);
		// The intra record gets three times the P size, here 60000 bytes for a whole 1080p
		// picture, so its rounding tolerance is three times as wide too.
		EXPECT_NEAR(double(intra.Size21), 3.0 * row.uTarget, 3);
		// The order in Qp23 is minimum, maximum, initial.
		EXPECT_EQ(other.Qp23[0], 10);
		EXPECT_EQ(other.Qp23[1], 45);
		EXPECT_EQ(other.Qp23[2], 32);
		// At least one LCU of the largest size, in a multiple of 8.
		EXPECT_EQ(other.Value24 % 8, 0u);
		EXPECT_GE(other.Value24, row.uMaxLcuBits);
		// 1 s of the maximum rate: 5 Mbit in units of 32768.
		EXPECT_EQ(other.Value22, 152u * 32768u);
		expect_round_trip(intra);
		expect_round_trip(other);
	}
}

TEST(HwRateCtrl, PictureSizeLimitAndExtremesStayInTheirFields)
{
	TRCParam rc = rates(4000000, 5000000);
	// A limit in bits for P pictures. 80000 bits are 10000 bytes, below the 25000 the maximum rate
	// would allow, so the limit wins.
	rc.pMaxPictureSize[1] = 80000;
	TGopParam g = gop();
	THwRcCoreParam core;
	InitHwRateCtrlParam(&core, &rc, &g, 1920, 1080, 32, 3400, 60);
	EXPECT_EQ(core.tPict[1].Size22, 10000u) << "80000 bits of a P picture";

	// The highest rates at far below one picture a second, with the QP limits the wrong way round.
	// The sizes must stop at the 24-bit maximum, and the QPs must come out ordered and not above
	// 51.
	TRCParam extreme = rates(UINT32_MAX, UINT32_MAX);
	extreme.uFrameRate = 1;
	extreme.uClkRatio = UINT16_MAX;
	extreme.uCPBSize = UINT32_MAX;
	extreme.iInitialQP = -1;
	extreme.iMinQP = 60;
	extreme.iMaxQP = -5;
	InitHwRateCtrlParam(&core, &extreme, &g, UINT16_MAX, UINT16_MAX, 8, UINT16_MAX, UINT16_MAX);
	for (const TSliceRcParam &p : core.tPict) {
		EXPECT_EQ(p.Size21, (1u << 24) - 1);
		EXPECT_EQ(p.Value22, 256u * 32768u);
		EXPECT_LE(p.Qp23[0], p.Qp23[2]);
		EXPECT_LE(p.Qp23[2], p.Qp23[1]);
		EXPECT_LE(p.Qp23[1], 51);
		expect_round_trip(p);
	}
}

TEST(HwRateCtrl, ChangeWithoutRatesKeepsTheRecord)
{
	TRCParam rc = rates(4000000, 5000000);
	TGopParam g = gop();
	THwRcCoreParam core;
	InitHwRateCtrlParam(&core, &rc, &g, 1920, 1080, 32, 3400, 60);
	THwRcCoreParam before = core;
	// The unary plus turns each lambda into a function pointer, which gives the braced list a
	// single element type.
	for (auto clear :
	     {+[](TRCParam &r) { r.uFrameRate = 0; }, +[](TRCParam &r) { r.uClkRatio = 0; },
	      +[](TRCParam &r) { r.uTargetBitRate = 0; },
	      +[](TRCParam &r) { r.uMaxBitRate = 0; }}) {
		// The other fields carry rates unlike the record's, so an update that was not refused
		// would show in the comparison.
		TRCParam change = rates(1000000, 2000000);
		clear(change);
		UpdateHwRateCtrlParam(&core, &change, &g);
		EXPECT_EQ(std::memcmp(&core, &before, sizeof core), 0);
	}
	TRCParam change = rates(2000000, 2500000);
	UpdateHwRateCtrlParam(&core, &change, &g);
	// Half the first target rate gives half the bytes, 10000. The update takes no picture size, so
	// the column and row counts must survive from the initialisation.
	EXPECT_NEAR(double(core.tPict[1].Size21), 10000, 1);
	EXPECT_EQ(core.tPict[1].NumA, before.tPict[1].NumA);
	EXPECT_EQ(core.tPict[1].NumB, before.tPict[1].NumB);
}

TEST(HwRateCtrl, Ep3BuffersStartCleared)
{
	TRCParam rc = rates(4000000, 5000000);
	TGopParam g = gop();
	// One word more than the buffer needs, to catch a write past its end; the pattern shows words
	// that were not cleared.
	std::vector<uint32_t> ep3(AL_GetAllocSizeEP3() / 4 + 1, 0xDEADBEEF);
	InitHwRateCtrlEP3(&rc, &g, 1, 0, reinterpret_cast<uint8_t *>(ep3.data()));
	EXPECT_EQ(ep3[AL_EP3_HW_RC_WORD], 0u);
	EXPECT_EQ(std::count(ep3.begin(), ep3.end() - 1, 0u), long(ep3.size() - 1));
	EXPECT_EQ(ep3.back(), 0xDEADBEEF) << "nothing past the buffer";
}

TEST(HwRateCtrl, StatisticsEntriesComeFromTheStatus)
{
	TEncHwStatus status;
	AL_EncHwStatus_Reset(&status);
	status.uNumLcuIntra = 7;
	status.uNumLcuInter = 8;
	status.uNumLcuSkip = 9;
	status.uNumCoeffs = 1234;
	status.iMinQP = 20;
	status.iMaxQP = 33;
	status.uNumBytes = 4567;
	status.uSse = 0x123456789ull;
	status.uSad = 0xABCDEF012ull;
	TRateCtrlStats stats;
	// Bytes the call does not write keep 0xCC and fail the comparison.
	std::memset(&stats, 0xCC, sizeof stats);
	AL_RateCtrl_WriteStatistics(&status, &stats);
	// Four 32-bit counts come first, then two 16-bit QPs, a 32-bit byte count at 20 and the 64-bit
	// sums at 24 and 32. For example, 1234 is 0x04D2 and stands as D2 04 00 00 at byte 12.
	const uint8_t expected[40] = {7,    0,    0,    0,    8,    0,    0,    0,    9,    0,
	                              0,    0,    0xD2, 0x04, 0,    0,    20,   0,    33,   0,
	                              0xD7, 0x11, 0,    0,    0x89, 0x67, 0x45, 0x23, 0x01, 0,
	                              0,    0,    0x12, 0xF0, 0xDE, 0xBC, 0x0A, 0,    0,    0};
	uint8_t bytes[40];
	std::memcpy(bytes, &stats, sizeof bytes);
	EXPECT_EQ(std::memcmp(bytes, expected, sizeof bytes), 0) << "little-endian entries";
}

} // namespace
