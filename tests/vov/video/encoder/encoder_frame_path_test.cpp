// The frame path on the stepped rig: which arriving frames a channel encodes at which rates, the
// key frames it asks for, its rate and GOP kept in step, and what a refusal leaves.
#include <gmock/gmock.h>

#include <algorithm>
#include <string>
#include <vector>

#include "src/vov/isp/isp_device.h"
#include "tests/vov/video/encoder/encoder_frame_rig.h"

namespace zercam::test {
namespace {

using testing::Contains;
using testing::ElementsAreArray;
using testing::HasSubstr;

using EncoderFramePathTest = EncoderFrameTest;

// Feeds frames one at a time to channel 0 and checks which of them come out as streams and which
// calls the codec double records on the way. A wish for a rate or GOP length, or a request for a
// key frame, reaches the codec with a following frame, so the tests make the wish, step, and then
// look. step() gives the frame's stream if there is one, while feed() and take() do the two halves
// separately. The double's call list and settings are static, so a test that counts calls resets
// the list first.
int count_containing(const std::vector<std::string> &lines, const std::string &text)
{
	return int(std::count_if(lines.begin(), lines.end(), [&](const std::string &line) {
		return line.find(text) != std::string::npos;
	}));
}

// Channel 0's rate (frames a second) and GOP length in force.
void expect_in_force(uint32_t rate, uint16_t gop)
{
	// Reads what the channel works with, which differs from a wish that was refused or adjusted. A
	// failed ASSERT leaves only this helper; the calling test goes on.
	EncChnAttr now{};
	ASSERT_EQ(VOV_Encoder_GetChnAttr(0, &now), 0);
	EXPECT_EQ(now.rcAttr.outFrmRate.frmRateNum, rate);
	EXPECT_EQ(now.rcAttr.outFrmRate.frmRateDen, 1u);
	EXPECT_EQ(now.gopAttr.uGopLength, gop);
}

// A pair of arriving and wished rates, each a fraction, with the frames that should be encoded:
// frame seq is expected when seq % period is among the positions.
struct DecimationCase {
	const char *name;
	uint32_t in_num, in_den, out_num, out_den;
	uint32_t frames;
	// The k-th kept position is k * period / kept, rounded to the nearest whole number. For 15 of
	// 25 that is 0, 1.67, 3.33, 5, 6.67, giving 0, 2, 3, 5, 7; for 5 of 6 it is 0, 1.2, 2.4, 3.6,
	// 4.8, giving 0, 1, 2, 4, 5.
	std::vector<uint32_t> positions;
	uint32_t period;
};

TEST_F(EncoderFramePathTest, DecimationKeepsThePatternPositions)
{
	// clang-format off
	const DecimationCase cases[] = {
	        {"25 to 15",    25,    1,    15, 1, 50, {0, 2, 3, 5, 7, 8, 10, 12, 13, 15, 17, 18, 20, 22, 23}, 25},
	        {"25 to 25",    25,    1,    25, 1, 10, {0},                                                    1},
	        // 30000/1001 to 25 takes 25025 of 30000 frames; five of six is the nearest pattern
	        // of at most 64.
	        {"29.97 to 25", 30000, 1001, 25, 1, 18, {0, 1, 2, 4, 5},                                        6},
	};
	// clang-format on
	make_pool(3);
	// The decimating cases run over whole periods, 50 frames being two of 25 and 18 three of 6, so
	// the repeat is checked too. The channel is destroyed after each case, so the next pattern
	// starts at position 0.
	for (const DecimationCase &c : cases) {
		SCOPED_TRACE(c.name);
		start_channel(0, attr(AL_PROFILE_AVC_HIGH, 1, 64, 64, c.out_num, c.out_den));
		// The stream's timestamp is compared with the sequence number of the frame fed, so this
		// collects the numbers of the encoded frames.
		std::vector<int64_t> got;
		for (uint32_t seq = 0; seq < c.frames; seq++)
			if (auto stream = step(0, seq, c.in_num, c.in_den))
				got.push_back(stream->timestamp);
		std::vector<int64_t> want;
		for (uint32_t seq = 0; seq < c.frames; seq++)
			if (std::find(c.positions.begin(), c.positions.end(), seq % c.period) !=
			    c.positions.end())
				want.push_back(seq);
		EXPECT_THAT(got, ElementsAreArray(want));
		ASSERT_EQ(VOV_Encoder_DestroyChn(0), 0);
	}
}

// A GOP of 60 frames at 30 a second lasts two seconds; at the 15 that really arrive, two seconds
// are 30 frames.
TEST_F(EncoderFramePathTest, FramesAtHalfTheWishedRateKeepTheGopDuration)
{
	make_pool(3);
	EncChnAttr a = attr(AL_PROFILE_AVC_HIGH, 1, 64, 64, 30, 1);
	a.gopAttr.uGopLength = 60;
	start_channel(0, a);
	CodecDouble::reset();
	// Every arriving frame is encoded: the codec follows the slower input.
	for (uint32_t seq = 0; seq < 4; seq++)
		EXPECT_TRUE(step(0, seq, 15, 1).has_value()) << seq;
	EXPECT_THAT(CodecDouble::calls(), Contains("SetFrameRate 15 1000"));
	EXPECT_THAT(CodecDouble::calls(), Contains("SetGopParam 30"));
	expect_in_force(15, 30);
}

TEST_F(EncoderFramePathTest, AWishedGopIsRoundedUpToWholeSeconds)
{
	make_pool(3);
	EncChnAttr a = attr(AL_PROFILE_AVC_HIGH, 1, 64, 64, 15, 1);
	start_channel(0, a);
	ASSERT_TRUE(step(0, 0, 15, 1).has_value());
	CodecDouble::reset();
	// 50 frames at 15 a second are 3.33 seconds, rounded up to 4, which makes 60 frames. The wish
	// goes straight to the channel's rate object, not through the public setters.
	enc_channels()[0].rate.wish_gop_length(50);
	ASSERT_TRUE(step(0, 1, 15, 1).has_value());
	// A new GOP starts with a key frame.
	EXPECT_THAT(CodecDouble::calls(), ElementsAreArray({"SetGopParam 60", "RestartGop"}));
}

TEST_F(EncoderFramePathTest, AFrameWithoutARateIsNotEncoded)
{
	make_pool(3);
	start_channel(0, attr(AL_PROFILE_AVC_HIGH, 1, 64, 64));
	// The result is 0, so the caller is not told of an error; the log line is the only sign. A
	// zero in either half of the fraction is enough.
	EXPECT_EQ(feed(0, 0, 1), 0);
	EXPECT_EQ(feed(1, 25, 0), 0);
	EXPECT_EQ(encoded(0), 0u);
	EXPECT_EQ(count_containing(messages(), "invalid isp frame:framePriv->i_fps_num=0, "
	                                       "framePriv->i_fps_den=1\n"),
	          1);
	EXPECT_EQ(count_containing(messages(), "invalid isp frame:framePriv->i_fps_num=25, "
	                                       "framePriv->i_fps_den=0\n"),
	          1);
}

TEST_F(EncoderFramePathTest, KeyFramesAtTheStartAtStartRecvPicAndOnRequest)
{
	make_pool(3);
	start_channel(0, attr(AL_PROFILE_AVC_HIGH, 1, 64, 64));
	CodecDouble::reset();
	// The count runs on from the reset above, so each expected number includes the key frames
	// before it.
	auto restarts = [] { return count_containing(CodecDouble::calls(), "RestartGop"); };
	ASSERT_TRUE(step(0, 0).has_value());
	EXPECT_EQ(restarts(), 1) << "the first frame";
	ASSERT_TRUE(step(0, 1).has_value());
	EXPECT_EQ(restarts(), 1);
	ASSERT_EQ(VOV_Encoder_RequestIDR(0), 0);
	ASSERT_TRUE(step(0, 2).has_value());
	EXPECT_EQ(restarts(), 2) << "RequestIDR";
	ASSERT_EQ(VOV_Encoder_StopRecvPic(0), 0);
	ASSERT_EQ(VOV_Encoder_StartRecvPic(0), 0);
	ASSERT_TRUE(step(0, 3).has_value());
	EXPECT_EQ(restarts(), 3) << "StartRecvPic";
	mark_log();
	EXPECT_EQ(VOV_Encoder_RequestIDR(-1), -1);
	EXPECT_EQ(VOV_Encoder_RequestIDR(9), -1);
	// Channel 1 is a valid number without a channel behind it and gets another message than -1 and
	// 9, which are out of range.
	EXPECT_EQ(VOV_Encoder_RequestIDR(1), -1);
	EXPECT_THAT(messages(),
	            ElementsAreArray({"Invalid Channel Num: -1\n", "Invalid Channel Num: 9\n",
	                              "VOV_Encoder_RequestIDR: Encoder Channel1 hasn't "
	                              "been created\n"}));
}

TEST_F(EncoderFramePathTest, ARefusedRateOrGopIsSaidOnceAndEncodingGoesOn)
{
	make_pool(3);
	start_channel(0, attr(AL_PROFILE_AVC_HIGH, 1, 64, 64, 25, 1));
	// This frame goes through before the codec starts to refuse, so that 25 and 50 are in force to
	// fall back on.
	ASSERT_TRUE(step(0, 0).has_value());
	CodecDouble::config().setters = -1;
	mark_log();
	// The wish itself is accepted; the refusal comes when a frame carries it to the codec. That
	// all five frames are still encoded shows that the channel does not drop any for the refused
	// rate.
	ASSERT_TRUE(enc_channels()[0].rate.wish_frame_rate({20, 1}));
	for (uint32_t seq = 1; seq < 6; seq++)
		EXPECT_TRUE(step(0, seq).has_value()) << seq;
	enc_channels()[0].rate.wish_gop_length(75);
	for (uint32_t seq = 6; seq < 10; seq++)
		EXPECT_TRUE(step(0, seq).has_value()) << seq;
	EXPECT_EQ(count_containing(messages(), "Codec_Encode_SetFrameRate failed"), 1);
	EXPECT_EQ(count_containing(messages(), "Codec_Encode_SetGopParam faied"), 1);
	expect_in_force(25, 50);
}

TEST_F(EncoderFramePathTest, GreyPicturesTurnTheChannelToNightOnlyWhenTheIspSaysNight)
{
	make_pool(3);
	start_channel(0, attr(AL_PROFILE_AVC_HIGH, 1, 64, 64));
	ASSERT_TRUE(step(0, 0).has_value());
	// Keeps the luma of the usual pattern and sets the chroma to the neutral 0x80. The chroma
	// starts after width times the height rounded up to 16, and is half as large: for 64x64, 2048
	// bytes from offset 4096.
	auto grey = [](VBMFrame *frame) {
		fill_pattern(frame, 0);
		uint64_t w = uint32_t(frame->info.width);
		uint64_t s = w * align16(uint32_t(frame->info.height));
		std::memset(static_cast<uint8_t *>(frame->info.virAddr) + s, 0x80, s / 2);
	};
	auto restarts = [] { return count_containing(CodecDouble::calls(), "RestartGop"); };
	CodecDouble::reset();
	ASSERT_EQ(vov::isp::gISPDayFlag.load(), 1);
	feed(1, 25, 1, grey);
	take(0);
	EXPECT_EQ(enc_channels()[0].inStat.is_day, 1) << "by day a grey picture is ignored";
	EXPECT_EQ(restarts(), 0);
	vov::isp::gISPDayFlag = 0;
	feed(2, 25, 1, grey);
	take(0);
	// The flag is global, so day is restored before the checks and later tests do not start at
	// night.
	vov::isp::gISPDayFlag = 1;
	EXPECT_EQ(enc_channels()[0].inStat.is_day, 0);
	// The turn to night brought one key frame; the grey picture by day brought none.
	EXPECT_EQ(restarts(), 1);
}

TEST_F(EncoderFramePathTest, ARefusedFrameLeavesNothingBehind)
{
	make_pool(3);
	start_channel(0, attr(AL_PROFILE_AVC_HIGH, 1, 64, 64), 2);
	CodecDouble::config().process = -1;
	// Two refusals match the two slots the channel was started with: if a refused frame kept its
	// slot, none would be left for the frames further down.
	EXPECT_EQ(feed(0), -1);
	EXPECT_EQ(feed(1), -1);
	// All three frames of the pool are back in it, so the channel holds on to none.
	EXPECT_EQ(pool_->held(), 3u) << "the refused frames went back";
	EncChnStat stat{};
	ASSERT_EQ(VOV_Encoder_Query(0, &stat), 0);
	EXPECT_EQ(stat.frameDone, 1u);
	EXPECT_EQ(encoded(0), 0u);
	CodecDouble::config().process = 0;
	// Both slots are free again: two frames in a row go through without a reader.
	EXPECT_EQ(feed(2), 0);
	EXPECT_EQ(feed(3), 0);
	take(0);
	take(0);
	EXPECT_EQ(VOV_Encoder_StopRecvPic(0), 0);
	EXPECT_EQ(enc_channels()[0].df, 0);
}

} // namespace
} // namespace zercam::test
