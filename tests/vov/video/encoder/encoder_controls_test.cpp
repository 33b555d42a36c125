// Run-time changes of a created channel: what reaches the library at once, what waits for the
// next frame, and what is refused before it could stop a channel.
#include <gmock/gmock.h>

#include <atomic>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "tests/vov/video/encoder/encoder_frame_rig.h"

namespace zercam::test {
namespace {

using testing::AllOf;
using testing::Contains;
using testing::ElementsAre;
using testing::EndsWith;
using testing::HasSubstr;
using testing::IsEmpty;
using testing::Not;
using testing::StartsWith;

using EncoderControlsTest = EncoderFrameTest;

// The rate-control record the library of channel CHN holds now.
TRCParam library_rc(int chn)
{
	// Asks the library through the channel's codec handle, so a test can compare what arrived
	// there with the attribute the encoder keeps.
	TRCParam rc{};
	AL_Codec_Encode_GetRcParam(enc_channels()[chn].codec, &rc);
	return rc;
}

// This and the two getters below start from a zeroed record and check the result themselves; a
// failed call marks the test as failed and gives back what the record then holds.
EncAttrRcMode rc_mode(int chn)
{
	EncAttrRcMode mode{};
	EXPECT_EQ(VOV_Encoder_GetChnAttrRcMode(chn, &mode), 0);
	return mode;
}

EncGopAttr gop_attr(int chn)
{
	EncGopAttr gop{};
	EXPECT_EQ(VOV_Encoder_GetChnGopAttr(chn, &gop), 0);
	return gop;
}

EncFrmRate frame_rate(int chn)
{
	EncFrmRate rate{};
	EXPECT_EQ(VOV_Encoder_GetChnFrmRate(chn, &rate), 0);
	return rate;
}

TEST_F(EncoderControlsTest, ModeChangesAreHeldToTheStreamBufferAndKeepTheCreationPicture)
{
	// Set before the channel starts, because the ceiling on the bit rates follows from the size of
	// its stream buffer.
	CodecDouble::config().stream_size = 1 << 20;
	const uint32_t ceiling = 6710886; // 0.8 x 8 x 1 MiB, truncated
	start_channel(0, attr(AL_PROFILE_AVC_HIGH, ENC_RC_MODE_CBR, 64, 64));
	const uint32_t picture_bits =
	        last_block().tEncSettings.tChParam[0].tRCParam.pMaxPictureSize[0];
	// The library holds the picture size in bits and the attribute in kbit, so the division drops
	// any remainder.
	const uint32_t picture_kbit = picture_bits / 1000;
	ASSERT_NE(picture_kbit, 0u);

	// The inputs are in kbit/s as a caller gives them, the wanted values in bit/s as the library
	// gets them.
	struct Row {
		const char *name;
		uint32_t mode, target, max;
		uint32_t want_target, want_max;
	};
	// 100000 kbit/s is 100,000,000 bit/s, above the ceiling of 6,710,886, so CBR has both rates
	// cut to it. In the VBR row the target of 3,000,000 fits and just the maximum is cut. The
	// capped row fits and passes unchanged.
	const Row rows[] = {
	        {"CBR above the buffer", ENC_RC_MODE_CBR, 100000, 0, ceiling, ceiling},
	        {"VBR with its maximum above", ENC_RC_MODE_VBR, 3000, 100000, 3000000, ceiling},
	        {"capped VBR within", ENC_RC_MODE_CAPPED_VBR, 1000, 1500, 1000000, 1500000},
	};
	for (const Row &row : rows) {
		SCOPED_TRACE(row.name);
		EncAttrRcMode mode = attr(AL_PROFILE_AVC_HIGH, row.mode).rcAttr.attrRcMode;
		// The target is reached through attrVbr in all three modes, CBR included: the test counts
		// on the target lying in the same place in each mode's record.
		mode.attrVbr.uTargetBitRate = row.target;
		if (row.mode != ENC_RC_MODE_CBR)
			mode.attrVbr.uMaxBitRate = row.max;
		*vov::encoder::enc_picture_size_field(&mode) = picture_kbit + 777;
		// The mode asks for a picture size 777 kbit above that of the creation. The call succeeds,
		// but the checks below expect the creation's value both in the library and in the
		// attribute.
		ASSERT_EQ(VOV_Encoder_SetChnAttrRcMode(0, &mode), 0);
		const TRCParam rc = library_rc(0);
		EXPECT_EQ(rc.eRCMode, row.mode);
		EXPECT_EQ(rc.uTargetBitRate, row.want_target);
		EXPECT_EQ(rc.uMaxBitRate, row.want_max);
		EXPECT_EQ(rc.pMaxPictureSize[0], picture_bits);
		// The attribute keeps kbit/s as given, and the picture of the creation.
		EncAttrRcMode got = rc_mode(0);
		EXPECT_EQ(got.rcMode, row.mode);
		EXPECT_EQ(got.attrVbr.uTargetBitRate, row.target);
		EXPECT_EQ(*vov::encoder::enc_picture_size_field(&got), picture_kbit);
		EncChnAttr whole{};
		ASSERT_EQ(VOV_Encoder_GetChnAttr(0, &whole), 0);
		// Compared byte by byte, so both getters have to give the same record, including the
		// fields not looked at above.
		EXPECT_EQ(std::memcmp(&whole.rcAttr.attrRcMode, &got, sizeof(got)), 0);
	}
	// Frames go on under the new mode.
	make_pool(3);
	// Shows that a channel whose mode was changed three times still encodes.
	EXPECT_TRUE(step(0, 0).has_value());
}

TEST_F(EncoderControlsTest, RefusedModeChangesLeaveTheChannelAsItWas)
{
	start_channel(0, attr(AL_PROFILE_AVC_HIGH, ENC_RC_MODE_CBR, 64, 64));
	const EncAttrRcMode before = rc_mode(0);
	EncAttrRcMode unknown = attr(AL_PROFILE_AVC_HIGH, 3).rcAttr.attrRcMode;
	EncAttrRcMode vbr = attr(AL_PROFILE_AVC_HIGH, ENC_RC_MODE_VBR).rcAttr.attrRcMode;
	EncAttrRcMode too_wide = vbr;
	too_wide.attrVbr.uMaxBitRate = 4294968; // x 1000 passes 32 bits
	mark_log();
	// The unknown mode accounts for the first two messages, the one naming the mode and the one of
	// its caller. The overflowing maximum gives the third, and the library's refusal the fourth.
	EXPECT_EQ(VOV_Encoder_SetChnAttrRcMode(0, &unknown), -1);
	EXPECT_EQ(VOV_Encoder_SetChnAttrRcMode(0, &too_wide), -1);
	// Set just for the last call: the two before it are turned down by their values, and this one
	// is valid and fails in the library.
	CodecDouble::config().setters = -1;
	EXPECT_EQ(VOV_Encoder_SetChnAttrRcMode(0, &vbr), -1);
	EXPECT_THAT(messages(),
	            ElementsAre("RC Mode 3 not support yet\n", "encoder_set_rc_param faied\n",
	                        "encoder_set_rc_param faied\n", "Codec_Encode_SetRcParam faied\n"));
	// The attribute may change only once the library has agreed, so after three failures it must
	// equal the earlier copy byte for byte.
	const EncAttrRcMode after = rc_mode(0);
	EXPECT_EQ(std::memcmp(&after, &before, sizeof(before)), 0);
}

TEST_F(EncoderControlsTest, BitRatesAreKbitAndReachTheLibraryInBits)
{
	// Room for the rates fed back through the mode setter at the end.
	CodecDouble::config().stream_size = 1 << 20;
	start_channel(0, attr(AL_PROFILE_AVC_HIGH, ENC_RC_MODE_CBR, 64, 64));
	start_channel(1, attr(AL_PROFILE_HEVC_MAIN, ENC_RC_MODE_VBR, 64, 64));
	start_channel(2, attr(AL_PROFILE_AVC_HIGH, ENC_RC_MODE_FIXQP, 64, 64));
	const EncAttrRcMode fixqp_before = rc_mode(2);
	struct Row {
		int chn, target, max, result;
		std::vector<std::string> calls;
		uint32_t want_target, want_max;
	};
	// The rows run in order on the same channels, so a refused row wants the values the last
	// accepted one left. 2147483 kbit/s is 2,147,483,000 bit/s and fits a signed 32-bit int;
	// 2147484 would pass its limit of 2,147,483,647, so the call fails and 2147483 stays.
	const Row rows[] = {
	        {0, 3000, 0, 0, {"SetBitRate 3000000 0"}, 3000, 0},
	        {1, 1500, 4000, 0, {"SetBitRate 1500000 4000000"}, 1500, 4000},
	        // The largest rate the library's int holds in bit/s.
	        {1, 2147483, 2147483, 0, {"SetBitRate 2147483000 2147483000"}, 2147483, 2147483},
	        {1, 2147484, 2147484, -1, {}, 2147483, 2147483},
	        {1, 1000, -1, -1, {}, 2147483, 2147483},
	        {0, -5, 0, -1, {}, 3000, 0},
	        // FixQP has no bit rate: nothing changes, and that is no failure.
	        {2, 3000, 3000, 0, {}, 0, 0},
	};
	for (const Row &row : rows) {
		SCOPED_TRACE(testing::Message() << row.chn << " " << row.target << " " << row.max);
		// Empties the list of recorded calls while the channels stay alive, so a row sees just its
		// own call.
		CodecDouble::reset();
		mark_log();
		EXPECT_EQ(VOV_Encoder_SetChnBitRate(row.chn, row.target, row.max), row.result);
		EXPECT_EQ(CodecDouble::calls(), row.calls);
		if (row.result != 0) {
			EXPECT_THAT(messages(),
			            ElementsAre(AllOf(
			                    StartsWith("VOV_Encoder_SetChnBitRate("),
			                    EndsWith("):Encoder Channel" + std::to_string(row.chn) +
			                             " Codec_Encode_SetBitRate failed\n"))));
		}
		const EncAttrRcMode got = rc_mode(row.chn);
		// A FixQP record has no bit rate to look at, so the whole record is compared with its copy
		// from before.
		if (row.chn == 2) {
			EXPECT_EQ(std::memcmp(&got, &fixqp_before, sizeof(got)), 0);
			continue;
		}
		EXPECT_EQ(got.attrVbr.uTargetBitRate, row.want_target);
		// The maximum is looked at for the VBR channel alone, as CBR works with a single rate.
		if (row.chn == 1) {
			EXPECT_EQ(got.attrVbr.uMaxBitRate, row.want_max);
		}
	}
	// A refusal of the library leaves the attribute alone.
	CodecDouble::config().setters = -1;
	EXPECT_EQ(VOV_Encoder_SetChnBitRate(0, 5000, 0), -1);
	EXPECT_EQ(rc_mode(0).attrCbr.uTargetBitRate, 3000u);
	// The kbit/s kept go back through the mode setter unchanged.
	CodecDouble::config().setters = 0;
	// The kept 3000 must reach the library as 3,000,000 again. Had the attribute kept bit/s, the
	// setter would multiply by 1000 a second time.
	const EncAttrRcMode kept = rc_mode(0);
	ASSERT_EQ(VOV_Encoder_SetChnAttrRcMode(0, &kept), 0);
	EXPECT_EQ(library_rc(0).uTargetBitRate, 3000000u);
}

TEST_F(EncoderControlsTest, FrameRatesAreWishesWithinTheCreationRate)
{
	make_pool(3);
	mark_log();
	// Tested before the channel is looked for.
	const EncFrmRate zero{0, 1};
	EXPECT_EQ(VOV_Encoder_SetChnFrmRate(3, &zero), -1);
	EXPECT_THAT(messages(),
	            ElementsAre("Invalid Param fps: pstFps->frmRateNum=0, pstFps->frmRateDen=1\n"));

	start_channel(0, attr(AL_PROFILE_AVC_HIGH, ENC_RC_MODE_CBR, 64, 64, 30, 1));
	ASSERT_TRUE(step(0, 0, 30, 1).has_value());
	EXPECT_EQ(frame_rate(0).frmRateNum, 30u);
	EXPECT_EQ(frame_rate(0).frmRateDen, 1u);
	struct Row {
		EncFrmRate rate;
		int result;
	};
	// The library takes a frame count and a clock ratio, with fps = count * 1000 / ratio. So
	// 30000/1001 becomes 30 and 1001, and 60/2 is the creation's own 30 fps. 50/3 would need a
	// count of 50 with a ratio of 3000, and 1/66 a ratio of 66000, above 65535.
	const Row rows[] = {
	        {{1, 0}, -1},
	        // 66 000 ms has no 16-bit clock ratio.
	        {{1, 66}, -1},
	        // Faster than the channel was made for.
	        {{31, 1}, -1},
	        {{30001, 1000}, -1},
	        // Slower, but its 16-bit frame count passes the creation's 30.
	        {{50, 3}, -1},
	        {{60, 2}, 0},
	        {{30000, 1001}, 0},
	};
	for (const Row &row : rows) {
		SCOPED_TRACE(testing::Message()
		             << row.rate.frmRateNum << "/" << row.rate.frmRateDen);
		// Marked in each turn, so after the loop messages() still reaches back to the last row and
		// covers the step below.
		mark_log();
		EXPECT_EQ(VOV_Encoder_SetChnFrmRate(0, &row.rate), row.result);
		if (row.result != 0) {
			EXPECT_THAT(messages(),
			            ElementsAre("Invalid Param fps: pstFps->frmRateNum=" +
			                        std::to_string(row.rate.frmRateNum) +
			                        ", pstFps->frmRateDen=" +
			                        std::to_string(row.rate.frmRateDen) + "\n"));
		}
	}
	// The wish waits for the next frame, which the library takes.
	EXPECT_EQ(frame_rate(0).frmRateNum, 30u);
	// Clears the recorded calls, so that SetFrameRate below can come from the next step alone.
	CodecDouble::reset();
	ASSERT_TRUE(step(0, 1, 30, 1).has_value());
	// Two wishes were accepted before this frame, and the later one, 30000/1001, is what gets
	// applied.
	EXPECT_THAT(CodecDouble::calls(), Contains("SetFrameRate 30 1001"));
	const EncFrmRate got = frame_rate(0);
	EXPECT_EQ(got.frmRateNum, 30000u);
	EXPECT_EQ(got.frmRateDen, 1001u);
	EXPECT_THAT(messages(), Not(Contains(HasSubstr("Codec_Encode_SetFrameRate failed"))));
}

TEST_F(EncoderControlsTest, GopWishesWaitForARateOrLengthChange)
{
	make_pool(3);
	start_channel(0, attr(AL_PROFILE_AVC_HIGH, ENC_RC_MODE_CBR, 64, 64, 25, 1));
	ASSERT_TRUE(step(0, 0).has_value());
	const EncGopAttr before = gop_attr(0);
	EXPECT_EQ(before.uGopLength, 50);
	EncGopAttr wish = before;
	// Changes a field other than the length, which alone does not make the frame path act on the
	// wish.
	wish.uNumB = before.uNumB + 1;
	ASSERT_EQ(VOV_Encoder_SetChnGopAttr(0, &wish), 0);
	// The calls are not cleared again until the longest length is tried, so the exact list after
	// the change to 100 also proves that the refused lengths in between reached nothing.
	CodecDouble::reset();
	ASSERT_TRUE(step(0, 1).has_value());
	ASSERT_TRUE(step(0, 2).has_value());
	EXPECT_THAT(CodecDouble::calls(), IsEmpty()) << "uNumB alone waits";
	EXPECT_EQ(gop_attr(0).uNumB, before.uNumB);

	mark_log();
	// The length must lie between 1 and 65535: 65536 is the first value that does not fit 16 bits.
	for (int length : {0, -1, 65536}) {
		EXPECT_EQ(VOV_Encoder_SetChnGopLength(0, length), -1) << length;
	}
	// The setter for the whole record makes the same check on its length, and its message is the
	// fourth in the list.
	EncGopAttr empty = wish;
	empty.uGopLength = 0;
	EXPECT_EQ(VOV_Encoder_SetChnGopAttr(0, &empty), -1);
	EXPECT_THAT(messages(),
	            ElementsAre(HasSubstr("gopLength=0\n"), HasSubstr("gopLength=-1\n"),
	                        HasSubstr("gopLength=65536\n"), HasSubstr("gopLength=0\n")));
	// Changes the length and leaves the rest of the pending wish alone. 100 differs from the 50 in
	// force, so the next frame applies the wish, and the uNumB that has waited since the first
	// call takes effect with it.
	ASSERT_EQ(VOV_Encoder_SetChnGopLength(0, 100), 0);
	ASSERT_TRUE(step(0, 3).has_value());
	EXPECT_THAT(CodecDouble::calls(), ElementsAre("SetGopParam 100", "RestartGop"));
	const EncGopAttr after = gop_attr(0);
	EXPECT_EQ(after.uGopLength, 100);
	EXPECT_EQ(after.uNumB, wish.uNumB);

	// The longest length the library can hold, rounded to whole seconds within it.
	ASSERT_EQ(VOV_Encoder_SetChnGopLength(0, 65535), 0);
	CodecDouble::reset();
	ASSERT_TRUE(step(0, 4).has_value());
	EXPECT_THAT(CodecDouble::calls(), ElementsAre("SetGopParam 65535", "RestartGop"));
}

TEST_F(EncoderControlsTest, TypeResizeModeAndReleaseShare)
{
	start_channel(0, attr(AL_PROFILE_AVC_HIGH, ENC_RC_MODE_CBR, 64, 64));
	start_channel(1, attr(AL_PROFILE_HEVC_MAIN, ENC_RC_MODE_CBR, 64, 64));
	start_channel(2, attr(AL_PROFILE_JPEG, ENC_RC_MODE_FIXQP, 64, 64));
	for (auto [chn, type] : {std::pair{0, 0}, {1, 1}, {2, 4}}) {
		int got = -1;
		EXPECT_EQ(VOV_Encoder_GetChnEncType(chn, &got), 0);
		EXPECT_EQ(got, type) << chn;
	}
	EncChannel &chn = enc_channels()[0];
	// A non-zero mode is kept as 1, negative ones included: 7 and -1 both give 1.
	for (auto [mode, kept] : {std::pair{7, 1}, {0, 0}, {-1, 1}}) {
		EXPECT_EQ(VOV_Encoder_SetChnResizeMode(0, mode), 0);
		// The field itself is a plain integer, so it is read through atomic_ref as the frame path
		// may use it at the same time.
		EXPECT_EQ(std::atomic_ref(chn.resizeMode).load(), kept) << mode;
	}
	EXPECT_EQ(VOV_Encoder_SetFrameRelease(0, 1, 3), 0);
	// The two numbers form one ratio and are read under their mutex so that they belong to the
	// same setting.
	std::lock_guard lock(chn.releaseMutex);
	EXPECT_EQ(chn.releaseNum, 1);
	EXPECT_EQ(chn.releaseDen, 3);
}

struct ChannelCase {
	const char *name;
	std::function<int(int)> call;
	// The message of a number out of range; "%d" stands for it.
	std::string invalid;
	// Whether the call takes a record that may be null.
	std::function<int(int)> null_record;
};

// The text must contain "%d": without it find() gives npos and replace() throws. The test below
// looks for it before calling.
std::string with_number(std::string text, int number)
{
	return text.replace(text.find("%d"), 2, std::to_string(number));
}

TEST_F(EncoderControlsTest, ChannelNumbersAbsentChannelsAndNullRecordsAreRefused)
{
	// Static, so that the lambdas in the table can use them without a capture.
	static EncAttrRcMode mode{};
	static EncGopAttr gop{};
	static EncFrmRate rate{25, 1};
	static int value = 0;
	const std::string tight = "Invalid Channel Num:%d\n";
	const std::string spaced = "Invalid Channel Num: %d\n";
	// clang-format off
	const ChannelCase cases[] = {
	        {"VOV_Encoder_GetChnAttrRcMode",
	         [](int c) { return VOV_Encoder_GetChnAttrRcMode(c, &mode); }, tight,
	         [](int c) { return VOV_Encoder_GetChnAttrRcMode(c, nullptr); }},
	        {"VOV_Encoder_SetChnAttrRcMode",
	         [](int c) { return VOV_Encoder_SetChnAttrRcMode(c, &mode); }, spaced,
	         [](int c) { return VOV_Encoder_SetChnAttrRcMode(c, nullptr); }},
	        {"VOV_Encoder_GetChnGopAttr",
	         [](int c) { return VOV_Encoder_GetChnGopAttr(c, &gop); }, tight,
	         [](int c) { return VOV_Encoder_GetChnGopAttr(c, nullptr); }},
	        {"VOV_Encoder_SetChnGopAttr",
	         [](int c) { return VOV_Encoder_SetChnGopAttr(c, &gop); }, spaced,
	         [](int c) { return VOV_Encoder_SetChnGopAttr(c, nullptr); }},
	        {"VOV_Encoder_SetChnGopLength", [](int c) { return VOV_Encoder_SetChnGopLength(c, 50); }, tight, {}},
	        {"VOV_Encoder_GetChnEncType",
	         [](int c) { return VOV_Encoder_GetChnEncType(c, &value); }, tight,
	         [](int c) { return VOV_Encoder_GetChnEncType(c, nullptr); }},
	        {"VOV_Encoder_GetChnFrmRate",
	         [](int c) { return VOV_Encoder_GetChnFrmRate(c, &rate); }, tight,
	         [](int c) { return VOV_Encoder_GetChnFrmRate(c, nullptr); }},
	        {"VOV_Encoder_SetChnFrmRate", [](int c) { const EncFrmRate wish{25, 1}; return VOV_Encoder_SetChnFrmRate(c, &wish); }, tight, {}},
	        {"VOV_Encoder_SetChnBitRate", [](int c) { return VOV_Encoder_SetChnBitRate(c, 1000, 1000); }, "VOV_Encoder_SetChnBitRate(", {}},
	        {"VOV_Encoder_SetChnResizeMode", [](int c) { return VOV_Encoder_SetChnResizeMode(c, 1); }, spaced, {}},
	        {"VOV_Encoder_SetFrameRelease", [](int c) { return VOV_Encoder_SetFrameRelease(c, 1, 2); }, tight, {}},
	};
	// clang-format on
	start_channel(0, attr(AL_PROFILE_AVC_HIGH, ENC_RC_MODE_CBR, 64, 64));
	for (const ChannelCase &c : cases) {
		SCOPED_TRACE(c.name);
		// 9 is the first number past the last channel. INT32_MIN shows that the range check holds
		// for the lowest value too.
		for (int number : {-1, 9, INT32_MIN}) {
			mark_log();
			EXPECT_EQ(c.call(number), -1) << number;
			std::vector<std::string> got = messages();
			ASSERT_EQ(got.size(), 1u) << number;
			// The bit-rate setter's message begins with its name and a number in parentheses that
			// the table cannot fix, so its entry has no "%d" and is compared by its beginning and
			// end.
			if (c.invalid.find("%d") != std::string::npos)
				EXPECT_EQ(got[0], with_number(c.invalid, number));
			else
				EXPECT_THAT(got[0], AllOf(StartsWith(c.invalid),
				                          EndsWith("):Invalid Channel Num:" +
				                                   std::to_string(number) + "\n")));
		}
		mark_log();
		// Channel 1 is within range but was not created, so this reaches the check that follows
		// the one on the number.
		EXPECT_EQ(c.call(1), -1);
		EXPECT_THAT(messages(), ElementsAre(std::string(c.name) +
		                                    ": Encoder Channel1 hasn't been created\n"));
		// An empty function marks a call that has no null case in the table, and calling it would
		// throw.
		if (c.null_record) {
			mark_log();
			EXPECT_EQ(c.null_record(0), -1);
			EXPECT_THAT(messages(), ElementsAre(HasSubstr("NULL")));
		}
	}
	mark_log();
	// The frame-rate setter has no null case in the table, so it is tried here on the created
	// channel.
	EXPECT_EQ(VOV_Encoder_SetChnFrmRate(0, nullptr), -1);
	EXPECT_THAT(messages(), ElementsAre(HasSubstr("NULL")));
}

// The controls run beside the frame path, its workers and a reader; the thread sanitizer watches.
TEST_F(EncoderControlsTest, ControlsRunBesideTheFramePath)
{
	constexpr uint32_t kFrames = 120;
	// An upper bound: the changer also stops as soon as the feeding ends, whichever comes first.
	constexpr uint32_t kRounds = 1000;
	// Frames larger than the channel are scaled, so the resize mode is read at every frame.
	make_pool(4, 128, 128);
	CodecDouble::config().latency_spread = std::chrono::microseconds(300);
	start_channel(0, attr(AL_PROFILE_AVC_HIGH, ENC_RC_MODE_VBR, 64, 64, 25, 1), 3);
	std::atomic<bool> feeding{true};
	// Takes streams for as long as frames are fed. Each one it gets is released at once, since a
	// stream that is held keeps its buffer from the encoder.
	std::jthread reader([&] {
		while (feeding.load()) {
			if (VOV_Encoder_PollingStream(0, 5) != 0)
				continue;
			EncStream stream{};
			if (VOV_Encoder_GetStream(0, &stream, 0) == 0)
				VOV_Encoder_ReleaseStream(0, &stream);
		}
	});
	std::jthread changer([&] {
		const EncAttrRcMode vbr =
		        attr(AL_PROFILE_AVC_HIGH, ENC_RC_MODE_VBR).rcAttr.attrRcMode;
		for (uint32_t round = 0; round < kRounds && feeding.load(); round++) {
			// Alternates between 15 and 25 fps. Both stay within the creation's 25, so the wish
			// must be accepted in every round.
			const EncFrmRate wish{round % 2 ? 25u : 15u, 1};
			EXPECT_EQ(VOV_Encoder_SetChnFrmRate(0, &wish), 0);
			// Lengths run from 25 to 74 and change in each round, which gives the frame path a new
			// wish to apply again and again.
			EXPECT_EQ(VOV_Encoder_SetChnGopLength(0, int(25 + round % 50)), 0);
			// With at most 1000 rounds the target stays between 1000 and 1999 and the maximum
			// between 2000 and 2999, so the target is below the maximum throughout.
			EXPECT_EQ(
			        VOV_Encoder_SetChnBitRate(0, int(1000 + round), int(2000 + round)),
			        0);
			EXPECT_EQ(VOV_Encoder_SetChnAttrRcMode(0, &vbr), 0);
			EXPECT_EQ(VOV_Encoder_SetChnResizeMode(0, int(round % 2)), 0);
			EXPECT_EQ(VOV_Encoder_RequestIDR(0), 0);
			EncChnAttr whole{};
			EXPECT_EQ(VOV_Encoder_GetChnAttr(0, &whole), 0);
			EncGopAttr gop{};
			EXPECT_EQ(VOV_Encoder_GetChnGopAttr(0, &gop), 0);
			EXPECT_EQ(VOV_Encoder_SetChnGopAttr(0, &gop), 0);
			EncFrmRate rate{};
			EXPECT_EQ(VOV_Encoder_GetChnFrmRate(0, &rate), 0);
		}
	});
	for (uint32_t seq = 0; seq < kFrames; seq++)
		feed(seq);
	// Stopped while the reader is still running, so that frames in flight can still get their
	// streams taken away; the flag is cleared afterwards.
	ASSERT_EQ(VOV_Encoder_StopRecvPic(0), 0);
	feeding = false;
	reader.join();
	changer.join();
	// The frame counters are read under the channel's mutex, even though both helper threads have
	// ended.
	std::lock_guard lock(enc_channels()[0].chnMutex);
	const EncChannel &chn = enc_channels()[0];
	// Every frame that began encoding has also been released. The check below rules out that the
	// two are equal merely because nothing was encoded.
	EXPECT_EQ(chn.endrelaseFrameCnt, chn.encodingFrameCnt);
	EXPECT_GT(chn.encodingFrameCnt, 0u);
}

} // namespace
} // namespace zercam::test
