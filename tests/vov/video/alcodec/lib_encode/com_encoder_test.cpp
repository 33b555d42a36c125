// The channel defaults the codecs share: the initial QP from the bit budget per pixel and the QP
// bounds around it, the search ranges and the CABAC init signalling.
#include <gtest/gtest.h>

#include "src/vov/video/alcodec/lib_encode/com_encoder.h"

namespace {

// One channel set-up and the three QPs wanted from it. An initial QP of -1 asks for one derived
// from the budget; row picks the table of budget points, so the same 2 Mbit give 38 in row 0 and
// 32 in row 1.
struct QpRow {
	const char *name;
	int row;
	uint32_t rc_mode;
	uint32_t target;
	uint16_t frame_rate;
	uint16_t width, height;
	uint16_t gop_length;
	uint32_t gop_mode;
	int16_t initial, min, max;
	int cb, cr;
	int16_t want_initial, want_min, want_max;
};

// 2000000 bits at 25 frames a second are 80000 a picture, or 38 per thousand of its 2073600
// pixels. Chroma offsets of -3 and 5 pull the bounds 0 and 51 in to 3 and 46, so that the chroma
// QPs stay in range too, and the given 50 falls to 46.
TEST(ComEncoder, InitialQpFromTheBudget)
{
	// clang-format off
	const QpRow rows[] = {
	        // 38 bits per thousand pixels lies between the points 37 and 41.
	        {"Avc2Mbit1080p25",             0, 1, 2000000,   25, 1920, 1080, 30, 2, -1, 0,  51, 0,  0, 38, 10, 51},
	        {"Hevc2Mbit1080p25",            1, 1, 2000000,   25, 1920, 1080, 30, 2, -1, 0,  51, 0,  0, 32, 10, 51},
	        {"IntraOnlyAddsTheDelta",       0, 1, 2000000,   25, 1920, 1080, 1,  2, -1, 0,  51, 0,  0, 50, 10, 51},
	        {"LowDelayBTakes6",             0, 2, 2000000,   25, 1920, 1080, 30, 8, -1, 0,  51, 0,  0, 32, 10, 51},
	        {"ZeroTargetIsTheFirstPoint",   0, 1, 0,         25, 1920, 1080, 30, 2, -1, 0,  51, 0,  0, 40, 10, 51},
	        // Past the last point: 0, raised to the rate-control minimum.
	        {"HugeBudget",                  1, 1, 200000000, 1,  1920, 1080, 30, 2, -1, 0,  51, 0,  0, 10, 10, 51},
	        // 5 Mbit a frame x 1000 passes 32 bits; wrapped it would pick QP 17.
	        {"BudgetPast32Bits",            0, 1, 5000000,   1,  1920, 1080, 30, 2, -1, 0,  51, 0,  0, 10, 10, 51},
	        {"ZeroFrameRateKeepsTheBounds", 0, 1, 2000000,   0,  1920, 1080, 30, 2, -1, 0,  51, 0,  0, 10, 10, 51},
	        {"ZeroSizeKeepsTheBounds",      1, 1, 2000000,   25, 0,    1080, 30, 2, -1, 0,  51, 0,  0, 10, 10, 51},
	        {"GivenQpKept",                 0, 1, 2000000,   25, 1920, 1080, 30, 2, 30, 0,  51, 0,  0, 30, 10, 51},
	        {"ConstantQpKeepsItsMinimum",   0, 0, 2000000,   25, 1920, 1080, 30, 2, 5,  0,  51, 0,  0, 5,  0,  51},
	        {"ChromaOffsetsNarrowTheRange", 0, 0, 0,         25, 1920, 1080, 30, 2, 50, 0,  51, -3, 5, 46, 3,  46},
	        {"MaximumRaisedToMinimum",      0, 1, 2000000,   25, 1920, 1080, 30, 2, -1, 20, 15, 0,  0, 20, 20, 20},
	};
	// clang-format on
	for (const QpRow &row : rows) {
		SCOPED_TRACE(row.name);
		TEncChanParam ch{};
		ch.ePicFormat = AL_PIC_FORMAT_420_8BITS;
		ch.uEncWidth = row.width;
		ch.uEncHeight = row.height;
		ch.tGopParam.uGopLength = row.gop_length;
		ch.tGopParam.eMode = row.gop_mode;
		TRCParam &rc = ch.tRCParam;
		rc.eRCMode = row.rc_mode;
		rc.uTargetBitRate = row.target;
		rc.uFrameRate = row.frame_rate;
		rc.iInitialQP = row.initial;
		rc.iMinQP = row.min;
		rc.iMaxQP = row.max;
		// The 12 is the delta that a GOP of length 1 adds: 38 becomes 50.
		SetDefaultRateCtrlQp(row.cb, row.cr, row.row, 12, &ch);
		EXPECT_EQ(rc.iInitialQP, row.want_initial);
		EXPECT_EQ(rc.iMinQP, row.want_min);
		EXPECT_EQ(rc.iMaxQP, row.want_max);
		EXPECT_TRUE(HasInitialQp(&ch));
	}
}

TEST(ComEncoder, CappedModesKnowThePixelRange)
{
	TEncChanParam ch{};
	ch.ePicFormat = 0x1AA;
	ch.uEncWidth = 1280;
	ch.uEncHeight = 720;
	ch.tRCParam.eRCMode = 4;
	ch.tRCParam.iInitialQP = 30;
	ch.tRCParam.iMaxQP = 51;
	SetDefaultRateCtrlQp(0, 0, 1, 10, &ch);
	EXPECT_EQ(ch.tRCParam.uMaxPelVal, 1023);
	EXPECT_EQ(ch.tRCParam.uNumPel, 1280u * 720u);

	ch.ePicFormat = AL_PIC_FORMAT_420_8BITS;
	ch.tRCParam.eRCMode = 8;
	// Table row and delta are the same as in the first call; the maximum drops from 1023 to 255,
	// 2^8 - 1, because of the format set in the channel.
	SetDefaultRateCtrlQp(0, 0, 1, 10, &ch);
	EXPECT_EQ(ch.tRCParam.uMaxPelVal, 255);
}

TEST(ComEncoder, WithoutInitialQpUnderRateControl)
{
	TEncChanParam ch{};
	ch.tRCParam.eRCMode = 1;
	// Under rate control -1 means that no initial QP was given; in mode 0 the same -1 passes.
	ch.tRCParam.iInitialQP = -1;
	EXPECT_FALSE(HasInitialQp(&ch));
	ch.tRCParam.eRCMode = 0;
	EXPECT_TRUE(HasInitialQp(&ch));
}

TEST(ComEncoder, SearchRangesAndCabacInit)
{
	TEncChanParam ch{};
	ch.pMeRange[0][0] = -1;
	ch.pMeRange[0][1] = 4;
	ch.pMeRange[1][0] = -1;
	ch.pMeRange[1][1] = -1;
	// Only entries at -1 are filled, so the 4 stays. The first pair of arguments goes to
	// pMeRange[1], the second to pMeRange[0].
	SetDefaultMeRange(32, 32, 16, 16, &ch);
	EXPECT_EQ(ch.pMeRange[0][0], 16);
	EXPECT_EQ(ch.pMeRange[0][1], 4);
	EXPECT_EQ(ch.pMeRange[1][0], 32);
	EXPECT_EQ(ch.pMeRange[1][1], 32);

	ch.uPpsParam = 1;
	// With uCabacInitIdc at 0 from the zeroed channel, uPpsParam stays at 1; with 2 the next bit
	// joins it, 1 | 2 = 3.
	SetCabacInitFlag(&ch);
	EXPECT_EQ(ch.uPpsParam, 1u);
	ch.uCabacInitIdc = 2;
	SetCabacInitFlag(&ch);
	EXPECT_EQ(ch.uPpsParam, 3u);
}

} // namespace
