// Channel defaults and what a channel's creation hands the encoder library.
#include <gmock/gmock.h>
#include <linux/videodev2.h>

#include <cstdio>
#include <cstring>

#include "tests/vov/video/encoder/encoder_test_rig.h"

namespace zercam::test {
namespace {

using testing::Contains;

static_assert(sizeof(EncChnAttr) == 112);
// The three parts add up to the 112 bytes above, 44 + 44 + 24, which leaves no room for padding
// between them.
static_assert(sizeof(EncAttr) == 44 && sizeof(EncRcAttr) == 44 && sizeof(EncGopAttr) == 24);
static_assert(sizeof(EncChnStat) == 24);
// Structures whose size depends on the pointer width are checked on 32-bit builds; elsewhere the
// first operand makes the assertion hold.
static_assert(sizeof(void *) != 4 || sizeof(AL_CodecFrame) == 1040);
static_assert(sizeof(void *) != 4 || sizeof(EncStreamSlot) == 352);

using EncoderParamTest = EncoderTest;

// One codec and mode asked for, with the mode, level and tier the defaults must store.
struct DefaultRow {
	uint32_t profile;
	uint32_t rc_mode;
	// Differs from rc_mode for JPEG, where each mode asked for, even 9, ends up as 0.
	uint32_t stored_mode;
	uint8_t level;
	uint8_t tier;
};

TEST_F(EncoderParamTest, DefaultsOfEveryCodecAndMode)
{
	const DefaultRow rows[] = {
	        {AL_PROFILE_AVC_HIGH, 0, 0, 51, 0},  {AL_PROFILE_AVC_HIGH, 1, 1, 51, 0},
	        {AL_PROFILE_AVC_HIGH, 2, 2, 51, 0},  {AL_PROFILE_AVC_HIGH, 3, 3, 51, 0},
	        {AL_PROFILE_AVC_HIGH, 4, 4, 51, 0},  {AL_PROFILE_AVC_HIGH, 8, 8, 51, 0},
	        {AL_PROFILE_HEVC_MAIN, 0, 0, 50, 1}, {AL_PROFILE_HEVC_MAIN, 1, 1, 50, 1},
	        {AL_PROFILE_HEVC_MAIN, 2, 2, 50, 1}, {AL_PROFILE_HEVC_MAIN, 3, 3, 50, 1},
	        {AL_PROFILE_HEVC_MAIN, 4, 4, 50, 1}, {AL_PROFILE_HEVC_MAIN, 8, 8, 50, 1},
	        {AL_PROFILE_JPEG, 0, 0, 0, 0},       {AL_PROFILE_JPEG, 1, 0, 0, 0},
	        {AL_PROFILE_JPEG, 2, 0, 0, 0},       {AL_PROFILE_JPEG, 3, 0, 0, 0},
	        {AL_PROFILE_JPEG, 4, 0, 0, 0},       {AL_PROFILE_JPEG, 8, 0, 0, 0},
	        {AL_PROFILE_JPEG, 9, 0, 0, 0},
	};
	for (const DefaultRow &row : rows) {
		SCOPED_TRACE(testing::Message()
		             << std::hex << row.profile << std::dec << " mode " << row.rc_mode);
		EncChnAttr got;
		// Filled with a non-zero pattern so that a byte the defaults fail to write, reserved ones
		// included, breaks the memcmp below.
		std::memset(&got, 0xA5, sizeof(got));
		// The same-scene count passed is 0, which must come back as 1; the rate 30000/1001 must be
		// stored unreduced, as it has no common factor.
		ASSERT_EQ(VOV_Encoder_SetDefaultParam(&got, row.profile, row.rc_mode, 640, 360,
		                                      30000, 1001, 60, 0, 28, 3000),
		          0);
		EncChnAttr want{};
		// The reserved members are expected to be zero. The three hexadecimal values are the ones
		// a created channel hands on as ePicFormat, eEncOptions and eEncTools.
		want.encAttr = {row.profile, row.level, row.tier, 640,  360,
		                {},          0x188,     0x48028,  0x9c, {}};
		EncAttrRcMode &rc = want.rcAttr.attrRcMode;
		// Mode 3 matches none of the branches below, so its record is expected to be all zero
		// apart from the mode.
		rc.rcMode = row.stored_mode;
		if (row.stored_mode == 0)
			rc.attrFixQp.iInitialQP = 28;
		// The picture budget defaults to twice the bit rate: 2 * 3000 = 6000.
		if (row.stored_mode == 1)
			rc.attrCbr = {3000, 28, 15, 48, -1, -1, {}, 1, 6000};
		// Modes 2, 4 and 8 are compared through one record. The maximum rate is 4/3 of the target,
		// 3000 to 4000, and the last member is 42 for the capped modes but must be 0 for mode 2.
		if (row.stored_mode == 2 || row.stored_mode == 4 || row.stored_mode == 8)
			rc.attrCappedVbr = {3000,
			                    4000,
			                    28,
			                    15,
			                    48,
			                    -1,
			                    -1,
			                    {},
			                    1,
			                    6000,
			                    static_cast<uint16_t>(row.stored_mode == 2 ? 0 : 42)};
		want.rcAttr.outFrmRate = {30000, 1001};
		want.gopAttr.uGopCtrlMode = 2;
		want.gopAttr.uGopLength = 60;
		want.gopAttr.uMaxSameSenceCnt = 1;
		EXPECT_EQ(std::memcmp(&got, &want, sizeof(got)), 0);
	}
}

TEST_F(EncoderParamTest, DefaultsRefuseOtherCodecsAndModes)
{
	// The type in the message is the top byte of the profile: 0x5000000 gives 5. The second call
	// pairs a valid codec with mode 9, which is refused here although JPEG accepts it.
	EncChnAttr got{};
	EXPECT_EQ(VOV_Encoder_SetDefaultParam(&got, 0x5000000, 1, 640, 360, 25, 1, 50, 1, 30, 100),
	          -1);
	EXPECT_EQ(VOV_Encoder_SetDefaultParam(&got, AL_PROFILE_AVC_HIGH, 9, 640, 360, 25, 1, 50, 1,
	                                      30, 100),
	          -1);
	EXPECT_THAT(messages(),
	            testing::ElementsAre(
	                    "unsupported encode type:5, we only support avc, hevc and jpeg type\n",
	                    "unsupported rcmode:9, we only support fixqp, cbr, vbr, capped vbr, "
	                    "capped quality\n"));
	// A same-scene count is at least 1.
	ASSERT_EQ(VOV_Encoder_SetDefaultParam(&got, AL_PROFILE_AVC_HIGH, 1, 640, 360, 25, 1, 50, 7,
	                                      30, 100),
	          0);
	EXPECT_EQ(got.gopAttr.uMaxSameSenceCnt, 7u);
	// The negative count must be raised to 1 before it is stored in the unsigned field, where -3
	// would read as 4294967293.
	ASSERT_EQ(VOV_Encoder_SetDefaultParam(&got, AL_PROFILE_AVC_HIGH, 1, 640, 360, 25, 1, 50, -3,
	                                      30, 100),
	          0);
	EXPECT_EQ(got.gopAttr.uMaxSameSenceCnt, 1u);
}

// A picture budget asked for and the one the channel must keep, both in the attribute's units of
// 1000 bits.
struct PictureRow {
	uint32_t rc_mode;
	uint16_t width;
	uint16_t height;
	uint32_t asked;
	uint32_t kept;
};

TEST_F(EncoderParamTest, SmallPictureBudgetsAreRaised)
{
	// The floor grows with the picture size: 100 becomes 624 at 640x360 but 1352 at 1920x1080. The
	// last two rows show that 5000, being above the floor, and any FixQP value are left alone.
	const PictureRow rows[] = {
	        {1, 640, 360, 100, 624},     {1, 1280, 720, 100, 1000},  {1, 1920, 1080, 100, 1352},
	        {2, 640, 360, 100, 624},     {4, 1920, 1080, 100, 1352}, {8, 1280, 720, 100, 1000},
	        {1, 1920, 1080, 5000, 5000}, {0, 1920, 1080, 100, 100},
	};
	for (const PictureRow &row : rows) {
		SCOPED_TRACE(testing::Message()
		             << row.rc_mode << " " << row.width << "x" << row.height);
		EncChnAttr a = attr(AL_PROFILE_AVC_HIGH, row.rc_mode, row.width, row.height);
		// FixQP keeps whatever its record holds there.
		a.rcAttr.attrRcMode.attrVbr.uMaxPictureSize = row.asked;
		// CBR has a record of its own, so its budget is set through that one; modes 2, 4 and 8 all
		// go through attrVbr.
		if (row.rc_mode == 1)
			a.rcAttr.attrRcMode.attrCbr.uMaxPictureSize = row.asked;
		ASSERT_EQ(VOV_Encoder_CreateChn(0, &a), 0);
		EncChnAttr got{};
		// Reading the attribute back shows that the raised value is stored in the channel, not
		// just handed to the library.
		ASSERT_EQ(VOV_Encoder_GetChnAttr(0, &got), 0);
		uint32_t size = row.rc_mode == 1 ? got.rcAttr.attrRcMode.attrCbr.uMaxPictureSize
		                                 : got.rcAttr.attrRcMode.attrVbr.uMaxPictureSize;
		EXPECT_EQ(size, row.kept);
		// Frees channel 0 for the next row.
		ASSERT_EQ(VOV_Encoder_DestroyChn(0), 0);
	}
}

TEST_F(EncoderParamTest, TheBlockCarriesTheAttribute)
{
	// Both settings are made before the channel exists, since the block checked below is the one
	// handed over at creation.
	ASSERT_EQ(VOV_Encoder_SetFisheyeEnableStatus(3, 5), 0);
	ASSERT_EQ(VOV_Encoder_SetMaxStreamCnt(3, 4), 0);
	EncChnAttr a = attr(AL_PROFILE_AVC_HIGH, 1, 1920, 1080);
	// Above the 1352 floor for 1920x1080, so it must arrive unchanged as 3000000 bits.
	a.rcAttr.attrRcMode.attrCbr.uMaxPictureSize = 3000;
	a.gopAttr.uNumB = 2;
	a.gopAttr.bEnableLT = 1;
	a.gopAttr.bLTRC = 1;
	a.gopAttr.uFreqLT = 9;
	ASSERT_EQ(VOV_Encoder_CreateChn(3, &a), 0);
	AL_CodecParam block = last_block();
	const TEncChanParam &ch = block.tEncSettings.tChParam[0];
	EXPECT_EQ(block.uChnNum, 3u);
	EXPECT_EQ(ch.uEncWidth, 1920);
	EXPECT_EQ(ch.uSrcWidth, 1920);
	EXPECT_EQ(ch.uEncHeight, 1080);
	EXPECT_EQ(ch.uSrcHeight, 1080);
	EXPECT_EQ(ch.eProfile, AL_PROFILE_AVC_HIGH);
	EXPECT_EQ(ch.ePicFormat, 0x188u);
	EXPECT_EQ(ch.uLevel, 51);
	EXPECT_EQ(ch.uTier, 0);
	EXPECT_EQ(ch.eEncOptions, 0x48028u);
	EXPECT_EQ(ch.eEncTools, 0x9cu);
	EXPECT_EQ(ch.bEnableWatermark, 1u);
	// Equals the stream count set before creation.
	EXPECT_EQ(block.iNumBuf, 4);
	EXPECT_EQ(block.uSrcFourCC, v4l2_fourcc('N', 'V', '1', '2'));
	EXPECT_EQ(block.bZeroCopySrc, 1);
	EXPECT_EQ(block.bEmptyStreamBuf, 0);
	EXPECT_EQ(block.uSrcHeightAlign, 16u);
	EXPECT_EQ(block.bJpegShare, 0);
	const TRCParam &rc = ch.tRCParam;
	EXPECT_EQ(rc.eRCMode, 1u);
	// Rates are in bits here, 1000 times the attribute's figure, and in CBR the maximum equals the
	// target.
	EXPECT_EQ(rc.uTargetBitRate, 2000000u);
	EXPECT_EQ(rc.uMaxBitRate, 2000000u);
	EXPECT_EQ(rc.iInitialQP, 30);
	EXPECT_EQ(rc.iMinQP, 15);
	EXPECT_EQ(rc.iMaxQP, 48);
	EXPECT_EQ(rc.uIPDelta, -1);
	EXPECT_EQ(rc.uPBDelta, -1);
	EXPECT_EQ(rc.eOptions, 1u);
	EXPECT_EQ(rc.pMaxPictureSize[0], 3000000u);
	// 25/1 is split into a whole rate and a clock ratio in thousandths; 1000 means the rate is
	// exact.
	EXPECT_EQ(rc.uFrameRate, 25);
	EXPECT_EQ(rc.uClkRatio, 1000);
	// Fields no mode writes keep the library's defaults.
	EXPECT_EQ(rc.uMaxPSNR, 4200);
	const TGopParam &gop = ch.tGopParam;
	EXPECT_EQ(gop.eMode, 2u);
	EXPECT_EQ(gop.uGopLength, 50);
	EXPECT_EQ(gop.uNumB, 2);
	// The GOP length times the same-scene count, here 50 * 1.
	EXPECT_EQ(gop.uFreqIDR, 50u);
	EXPECT_EQ(gop.bEnableLT, 1);
	EXPECT_EQ(gop.bLTRC, 1);
	EXPECT_EQ(gop.uFreqLT, 9u);
	EXPECT_EQ(gop.uFreqGoldenRef, 0);
	EXPECT_EQ(gop.eGdrMode, 0u);
	const EncChannel &chn = enc_channels()[3];
	// The channel keeps its own copy of what was asked, with the budget already in bits and the
	// GOP attribute byte for byte.
	const vov::encoder::RateGop::Wishes wishes = chn.rate.wishes();
	EXPECT_EQ(wishes.maxPictureBits, 3000000u);
	EXPECT_EQ(std::memcmp(&wishes.gop, &a.gopAttr, sizeof(a.gopAttr)), 0);
	// The second term is the two B frames set above.
	EXPECT_EQ(chn.srcFrameCnt, 5u + 2u);
	// NV12 takes 3/2 bytes a pixel, and the height of 1080 is rounded up to 1088 by the alignment
	// of 16.
	EXPECT_EQ(chn.srcFrameSize, 1920u * 1088 * 3 / 2);
	EXPECT_EQ(chn.stream_frame_size, 64u * 1024);
	// Four fifths of the stream frame size in bits: 65536 * 8 * 0.8 = 419430.4, cut to 419430.
	EXPECT_EQ(wishes.maxStreamBits, static_cast<uint32_t>(64 * 1024 * 8 * 0.8));
}

TEST_F(EncoderParamTest, RateControlModesInBits)
{
	EncChnAttr capped = attr(AL_PROFILE_HEVC_MAIN, 4);
	ASSERT_EQ(VOV_Encoder_CreateChn(0, &capped), 0);
	const TRCParam rc = last_block().tEncSettings.tChParam[0].tRCParam;
	EXPECT_EQ(rc.eRCMode, 4u);
	EXPECT_EQ(rc.uTargetBitRate, 2000000u);
	// 4/3 of 2000 is cut to 2666 before the change to bits, so the result is 2666000 and not
	// 2666666.
	EXPECT_EQ(rc.uMaxBitRate, 2666000u);
	// The limit goes over in hundredths: the default of 42 becomes 4200.
	EXPECT_EQ(rc.uMaxPSNR, 4200);
	EXPECT_EQ(rc.pMaxPictureSize[0], 4000000u);

	EncChnAttr fixqp = attr(AL_PROFILE_AVC_HIGH, 0);
	ASSERT_EQ(VOV_Encoder_CreateChn(1, &fixqp), 0);
	const TRCParam fixed = last_block().tEncSettings.tChParam[0].tRCParam;
	EXPECT_EQ(fixed.eRCMode, 0u);
	EXPECT_EQ(fixed.iInitialQP, 30);
	EXPECT_EQ(fixed.uTargetBitRate, 700000u) << "the library's default stays";

	// Mode 3 has defaults but no rate control here; the library never sees it.
	EncChnAttr low_latency = attr(AL_PROFILE_AVC_HIGH, 3);
	// Drops the messages of the two channels above from the comparison.
	mark_log();
	EXPECT_EQ(VOV_Encoder_CreateChn(2, &low_latency), -1);
	EXPECT_THAT(messages(), testing::ElementsAre("RC Mode 3 not support yet\n",
	                                             "channel_encoder_set_rc_param failed\n",
	                                             "Channel2 encoder init failed\n"));
	// A failed creation must leave the slot unused, with index back at -1.
	EXPECT_EQ(enc_channels()[2].index.load(), -1);
	EXPECT_EQ(CodecDouble::created().size(), 2u);
}

// Values past the library's field widths are refused, never wrapped.
TEST_F(EncoderParamTest, RateControlValuesPastTheirWidthsAreRefused)
{
	// One value too large for each checked field. 4294968 * 1000 passes the 32-bit limit of
	// 4294967295, as does the picture size, and 656 * 100 = 65600 passes the 16-bit limit of
	// 65535.
	EncAttrRcMode modes[3];
	modes[0] = attr(AL_PROFILE_AVC_HIGH, 1).rcAttr.attrRcMode;
	modes[0].attrCbr.uTargetBitRate = 4294968;
	modes[1] = attr(AL_PROFILE_AVC_HIGH, 2).rcAttr.attrRcMode;
	modes[1].attrVbr.uMaxPictureSize = 0xFFFFFFFF;
	modes[2] = attr(AL_PROFILE_AVC_HIGH, 8).rcAttr.attrRcMode;
	modes[2].attrCappedQuality.uMaxPSNR = 656;
	for (const EncAttrRcMode &mode : modes) {
		TRCParam rc{};
		// A marker: if it survives together with the zero mode, the ranges were checked before the
		// first write.
		rc.uMaxPSNR = 7;
		EXPECT_EQ(vov::encoder::channel_encoder_set_rc_param(&rc, &mode), -1);
		EXPECT_EQ(rc.uMaxPSNR, 7) << "nothing written";
		EXPECT_EQ(rc.eRCMode, 0u);
	}
	// The largest that fit.
	modes[0].attrCbr.uTargetBitRate = 4294967;
	// 655 * 100 = 65500 still fits 16 bits, just as 4294967 * 1000 = 4294967000 fits 32.
	modes[2].attrCappedQuality.uMaxPSNR = 655;
	TRCParam rc{};
	ASSERT_EQ(vov::encoder::channel_encoder_set_rc_param(&rc, &modes[0]), 0);
	EXPECT_EQ(rc.uMaxBitRate, 4294967000u);
	ASSERT_EQ(vov::encoder::channel_encoder_set_rc_param(&rc, &modes[2]), 0);
	EXPECT_EQ(rc.uMaxPSNR, 65500);
}

// A rate asked for, the result of creating the channel, the library's pair of 16-bit fields and
// the fraction the channel keeps.
struct RateRow {
	uint32_t num;
	uint32_t den;
	int created;
	uint16_t frame_rate;
	uint16_t clk_ratio;
	uint32_t kept_num;
	uint32_t kept_den;
};

TEST_F(EncoderParamTest, FrameRatesInSixteenBits)
{
	// The whole rate is rounded up and the clock ratio makes up the difference: 30000/1001 gives
	// 30 and 1001. For 25/66 the rate is 1 and the ratio 1000 * 66 / 25 = 2640. With 1/66 the
	// ratio would be 66000, past 16 bits, so it is refused like a zero numerator or denominator.
	const RateRow rows[] = {
	        {25, 1, 0, 25, 1000, 25, 1},
	        {50, 2, 0, 25, 1000, 25, 1},
	        {30000, 1001, 0, 30, 1001, 30000, 1001},
	        {25, 66, 0, 1, 2640, 25, 66},
	        {65, 1, 0, 65, 1000, 65, 1},
	        {1, 66, -1, 0, 0, 1, 66},
	        {0, 1, -1, 0, 0, 0, 1},
	        {25, 0, -1, 0, 0, 25, 0},
	};
	for (const RateRow &row : rows) {
		SCOPED_TRACE(testing::Message() << row.num << "/" << row.den);
		EncChnAttr a = attr(AL_PROFILE_AVC_HIGH, 1, 1280, 720, row.num, row.den);
		// Counted before the attempt, so a refused rate can be shown to stop before a library
		// channel is made.
		size_t blocks = CodecDouble::created().size();
		mark_log();
		ASSERT_EQ(VOV_Encoder_CreateChn(4, &a), row.created);
		if (row.created != 0) {
			char line[64];
			std::snprintf(line, sizeof(line), "Channel4 invalid outFrmRate %u/%u\n",
			              row.num, row.den);
			EXPECT_THAT(messages(),
			            testing::ElementsAre(line, "Channel4 encoder init failed\n"));
			EXPECT_EQ(CodecDouble::created().size(), blocks) << "no library channel";
			// Nothing was created, so there is no channel to inspect or destroy.
			continue;
		}
		const TRCParam rc = last_block().tEncSettings.tChParam[0].tRCParam;
		EXPECT_EQ(rc.uFrameRate, row.frame_rate);
		EXPECT_EQ(rc.uClkRatio, row.clk_ratio);
		const EncChannel &chn = enc_channels()[4];
		// The kept fraction is in lowest terms, 50/2 as 25/1, and the reader of the attribute must
		// see the same one.
		EXPECT_EQ(chn.rate.wishes().frameRate.frmRateNum, row.kept_num);
		EXPECT_EQ(chn.rate.wishes().frameRate.frmRateDen, row.kept_den);
		EncChnAttr got{};
		ASSERT_EQ(VOV_Encoder_GetChnAttr(4, &got), 0);
		EXPECT_EQ(got.rcAttr.outFrmRate.frmRateNum, row.kept_num);
		EXPECT_EQ(got.rcAttr.outFrmRate.frmRateDen, row.kept_den);
		ASSERT_EQ(VOV_Encoder_DestroyChn(4), 0);
	}
}

TEST_F(EncoderParamTest, IdrPeriodCountsSameScenes)
{
	// Pairs of a same-scene count and the IDR period expected for a GOP of 50. The count is
	// written after the defaults were made, so creation itself must treat 0 as 1; 3 gives 3 * 50 =
	// 150.
	const uint32_t counts[][2] = {{0, 50}, {1, 50}, {3, 150}};
	for (const auto &count : counts) {
		EncChnAttr a = attr(AL_PROFILE_AVC_HIGH, 1);
		a.gopAttr.uMaxSameSenceCnt = count[0];
		ASSERT_EQ(VOV_Encoder_CreateChn(0, &a), 0);
		EXPECT_EQ(last_block().tEncSettings.tChParam[0].tGopParam.uFreqIDR, count[1]);
		ASSERT_EQ(VOV_Encoder_DestroyChn(0), 0);
	}
}

} // namespace
} // namespace zercam::test
