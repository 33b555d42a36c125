// The encoder's debug report, its attribute listing and the attribute dump at channel creation.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "src/vov/core/dsys/dsys.h"
#include "src/vov/video/encoder/encoder_attr_print.h"
#include "tests/support/capture.h"
#include "tests/support/reserved_memory_board.h"
#include "tests/vov/video/encoder/encoder_frame_rig.h"

namespace zercam::test {
namespace {

// Drives the encoder's two debug requests, the report and the write of one attribute field,
// through vov::func_dispatch, and checks the attribute text behind them. A request travels in one
// DsysRequest: the helpers fill its words and data and the handler answers in the same record, so
// a call overwrites what the one before it left. The fixtures build on the frame rig, which
// supplies the channel, its frames and the log. The listing tests call the enc_attr functions
// directly on a buffer, without a channel. The last test checks the dump that channel creation
// logs while a marker file exists.
class EncoderDebugTest : public EncoderFrameTest {
protected:
	// Asks for the report; BRIEF as the tool does, through the ret and value words.
	std::string report(bool brief = false, int area = vov::kDsysAreaSize)
	{
		// Module 2 takes both requests: fid 0 asks for the report, fid 1 in
		// EncoderRcSetTest::set() writes a field. ret and value are written on every call, because
		// the answer comes back in the same record.
		request_->mid = 2;
		request_->fid = 0;
		request_->ret = brief ? 4 : 0;
		request_->value = brief ? 1 : 0;
		EXPECT_EQ(vov::func_dispatch(request_.get(), area), 0);
		std::string text(reinterpret_cast<const char *>(request_->data));
		// The size in the answer includes the terminating zero, so an empty report has size 1. It
		// is compared before the digits below are replaced, since that changes the length of the
		// text.
		EXPECT_EQ(request_->size, int32_t(text.size() + 1));
		EXPECT_EQ(request_->ret, 0);
		EXPECT_TRUE(request_->flags & vov::kDsysLastChunk);
		// The time since the first frame is the one figure a test cannot know.
		for (size_t at = text.find("encdur:"); at != std::string::npos;
		     at = text.find("encdur:", at + 1)) {
			// The 7 is the length of "encdur:". In "encdur:1234, " the digits end at the comma and
			// the text becomes "encdur:N, ".
			size_t digits = text.find_first_not_of("0123456789", at + 7);
			text.replace(at + 7, digits - at - 7, "N");
		}
		return text;
	}

	// Kept for the whole test, so that size, ret and flags can still be looked at after a helper
	// has returned.
	std::unique_ptr<vov::DsysRequest> request_ = std::make_unique<vov::DsysRequest>();
};

// The expected listing of a 1280x720 CBR channel. The offsets are byte positions in EncChnAttr,
// the same ones set() takes, and the write tests lean on them: the mode's fields begin at 48, the
// frame rate at 80 and the GOP record at 88. The two deltas take two bytes each but are printed
// widened with their sign, hence -1 as 0xffffffff. A change of the structure's layout has to be
// followed here.
constexpr const char *kCbrListing =
        "chnAttr->encAttr->eProfile = 100(0x64) offset:size = 0:4\n"
        "chnAttr->encAttr->uLevel = 51(0x33) offset:size = 4:1\n"
        "chnAttr->encAttr->uTier = 0(0x0) offset:size = 5:1\n"
        "chnAttr->encAttr->uWidth = 1280(0x500) offset:size = 6:2\n"
        "chnAttr->encAttr->uHeight = 720(0x2d0) offset:size = 8:2\n"
        "chnAttr->encAttr->ePicFormat = 392(0x188) offset:size = 12:4\n"
        "chnAttr->encAttr->eEncOptions = 294952(0x48028) offset:size = 16:4\n"
        "chnAttr->encAttr->eEncTools = 156(0x9c) offset:size = 20:4\n"
        "chnAttr->rcAttr->rcMode = 1(0x1) offset:size = 44:4\n"
        "chnAttr->rcAttr->Cbr->uTargetBitRate = 2000(0x7d0) offset:size = 48:4\n"
        "chnAttr->rcAttr->Cbr->iInitialQP = 30(0x1e) offset:size = 52:2\n"
        "chnAttr->rcAttr->Cbr->iMinQP = 15(0xf) offset:size = 54:2\n"
        "chnAttr->rcAttr->Cbr->iMaxQP = 48(0x30) offset:size = 56:2\n"
        "chnAttr->rcAttr->Cbr->iIPDelta = -1(0xffffffff) offset:size = 58:2\n"
        "chnAttr->rcAttr->Cbr->iPBDelta = -1(0xffffffff) offset:size = 60:2\n"
        "chnAttr->rcAttr->Cbr->eRcOptions = 1(0x1) offset:size = 64:4\n"
        "chnAttr->rcAttr->Cbr->uMaxPictureSize = 4000(0xfa0) offset:size = 68:4\n"
        "chnAttr->rcAttr->outFrmRate->frmRateNum = 25(0x19) offset:size = 80:4\n"
        "chnAttr->rcAttr->outFrmRate->frmRateDen = 1(0x1) offset:size = 84:4\n"
        "chnAttr->gopAttr->uGopCtrlMode = 2(0x2) offset:size = 88:4\n"
        "chnAttr->gopAttr->uGopLength = 50(0x32) offset:size = 92:2\n"
        "chnAttr->gopAttr->uNumB = 0(0x0) offset:size = 94:1\n"
        "chnAttr->gopAttr->uMaxSameSenceCnt = 1(0x1) offset:size = 96:4\n"
        "chnAttr->gopAttr->bEnableLT = 0(0x0) offset:size = 100:1\n"
        "chnAttr->gopAttr->uFreqLT = 0(0x0) offset:size = 104:4\n"
        "chnAttr->gopAttr->bLTRC = 0(0x0) offset:size = 108:1\n";

// Holds after exactly one step(), which is why the three counters are 1. The N is what report()
// puts in place of the digits.
constexpr const char *kChannelLine =
        "\tCHANNEL 0    1280x  720     START H264 tf:1          df:0          encdur:N, "
        "encodingFrameCnt:1,endencodeFrameCnt=1,endrelaseFrameCnt=1,Fps:0.00,Bitrate:0.00\n"
        "-------------------------------------------------\n";

TEST_F(EncoderDebugTest, TheReportListsGroupsChannelsAndTheirAttributes)
{
	make_pool(2, 1280, 720);
	start_channel(0, attr(AL_PROFILE_AVC_HIGH, ENC_RC_MODE_CBR));
	// Group 3 gets no channel; its line shows that the walk goes on to the next group after group
	// 0's channel and listing.
	ASSERT_EQ(VOV_Encoder_CreateGroup(3), 0);
	ASSERT_TRUE(step(0, 0).has_value());
	EXPECT_EQ(report(), std::string("GROUP 0\n") + kChannelLine + "ch->index = 0\n" +
	                            kCbrListing + "GROUP 3\n");
	// The brief form keeps the group and channel lines and drops the index line and the attribute
	// listing.
	EXPECT_EQ(report(true), std::string("GROUP 0\n") + kChannelLine + "GROUP 3\n");
}

TEST_F(EncoderDebugTest, GroupsWithoutChannelsGiveTheirLinesOnly)
{
	ASSERT_EQ(VOV_Encoder_CreateGroup(1), 0);
	ASSERT_EQ(VOV_Encoder_CreateGroup(4), 0);
	EXPECT_EQ(report(), "GROUP 1\nGROUP 4\n");
	ASSERT_EQ(VOV_Encoder_DestroyGroup(1), 0);
	ASSERT_EQ(VOV_Encoder_DestroyGroup(4), 0);
	EXPECT_EQ(report(), "");
	EXPECT_EQ(request_->size, 1);
}

TEST_F(EncoderDebugTest, ASmallAreaCutsTheReportAndTerminatesIt)
{
	make_pool(2, 1280, 720);
	start_channel(0, attr(AL_PROFILE_AVC_HIGH, ENC_RC_MODE_CBR));
	std::string whole = report();
	// What fits is kept, ending where a line or a piece of a line did not fit.
	for (int room : {1, 9, 200, 600, 1100}) {
		// Filled past the largest room tried (1100), so that a zero left by an earlier report
		// cannot pass for the terminator of this one.
		std::memset(request_->data, 'x', 2048);
		// The area counts the header too, so room is what remains for the text and its terminator.
		std::string text = report(false, vov::kDsysHeaderSize + room);
		EXPECT_LT(text.size(), size_t(room)) << room;
		EXPECT_EQ(text, whole.substr(0, text.size())) << room;
		// At most 59 characters may go unused: with a room of 200 the text must be 141 to 199
		// characters long. With a room of 1 only the empty text passes.
		EXPECT_GT(text.size() + 60, size_t(room)) << room;
	}
}

// Fixture for the request that writes one field of a channel's attribute, named by byte offset and
// size. It also reads the attribute back, so that a test can compare the whole of it before and
// after a write.
class EncoderRcSetTest : public EncoderDebugTest {
protected:
	// Sets DATA_SIZE bytes at OFFSET of channel CHN's attribute to VALUE; the handler's result.
	int set(int32_t offset, int32_t data_size, int32_t value, std::string *printed = nullptr,
	        int32_t chn = 0)
	{
		// The request gives its words another use here: value carries the channel and size the
		// offset, while the data holds the field's size in bytes 0 to 3 and the new value in bytes
		// 4 to 7. The value takes four bytes there whatever the field's size. Clearing the record
		// first keeps an earlier answer from passing for this one.
		std::memset(request_.get(), 0, sizeof(vov::DsysRequest));
		request_->mid = 2;
		request_->fid = 1;
		request_->value = chn;
		request_->size = offset;
		std::memcpy(request_->data, &data_size, 4);
		std::memcpy(request_->data + 4, &value, 4);
		int result = 0;
		// The handler prints what it was asked to do, so the dispatch runs inside printed_by() and
		// its result leaves the lambda through a captured variable.
		std::string out = printed_by(
		        [&] { result = vov::func_dispatch(request_.get(), vov::kDsysAreaSize); });
		if (printed)
			*printed = out;
		return result;
	}

	static EncChnAttr current(int chn = 0)
	{
		EncChnAttr attr{};
		EXPECT_EQ(VOV_Encoder_GetChnAttr(chn, &attr), 0);
		return attr;
	}
};

TEST_F(EncoderRcSetTest, AFieldIsSetByItsOffsetThroughTheRunTimeSetters)
{
	make_pool(3);
	start_channel(0, attr(AL_PROFILE_AVC_HIGH, ENC_RC_MODE_CBR, 64, 64));
	ASSERT_TRUE(step(0, 0).has_value());
	std::string printed;
	// Offset 48 is the CBR target bit rate, see kCbrListing. The getter gives the new value
	// without a frame in between.
	ASSERT_EQ(set(48, 4, 3000, &printed), 0);
	EXPECT_EQ(printed, "### chNum = 0\n### offset = 48\n### dataSize = 4\n### data = 3000\n");
	EXPECT_EQ(request_->ret, 0);
	EXPECT_EQ(request_->size, 0);
	EXPECT_TRUE(request_->flags & vov::kDsysLastChunk);
	EncAttrRcMode rc{};
	ASSERT_EQ(VOV_Encoder_GetChnAttrRcMode(0, &rc), 0);
	EXPECT_EQ(rc.attrCbr.uTargetBitRate, 3000u);

	CodecDouble::reset();
	// Offset 92 is the GOP length, two bytes wide. The codec gets it with the next frame, so
	// step() has to come before the calls are looked at.
	ASSERT_EQ(set(92, 2, 100), 0);
	ASSERT_TRUE(step(0, 1).has_value());
	EXPECT_THAT(CodecDouble::calls(), testing::Contains("SetGopParam 100"));
	EXPECT_EQ(current().gopAttr.uGopLength, 100);

	// The static part is left alone, and the answer says nothing went wrong.
	EncChnAttr before = current();
	// Offset 20 is eEncTools in encAttr, ahead of the RC record at 44. The result is 0 as for a
	// real write, so only the printed text and the comparison below show that nothing was stored.
	ASSERT_EQ(set(20, 4, 7, &printed), 0);
	EXPECT_THAT(printed, testing::EndsWith("Static properties cannot be set!"));
	EncChnAttr after = current();
	EXPECT_EQ(std::memcmp(&before, &after, sizeof before), 0);
}

TEST_F(EncoderRcSetTest, WritesThatDoNotFitTheirRecordAreRefused)
{
	make_pool(3);
	start_channel(0, attr(AL_PROFILE_AVC_HIGH, ENC_RC_MODE_CBR, 64, 64));
	EncChnAttr before = current();
	struct Case {
		int32_t offset;
		int32_t data_size;
	};
	// A size of 3, a field crossing out of the RC record, the frame rate and the GOP record,
	// and offsets past the attribute.
	for (Case c : {Case{48, 3}, Case{78, 4}, Case{79, 2}, Case{86, 4}, Case{110, 4},
	               Case{112, 1}, Case{100000, 4}, Case{48, -4}}) {
		// The borders are 80, 88 and 112: four bytes at 78 reach byte 81 and so enter the frame
		// rate, four at 86 enter the GOP record, and four at 110 run past the end. 112 is the
		// first offset outside the attribute. The large value would show in the comparison below
		// if any of it were written.
		EXPECT_EQ(set(c.offset, c.data_size, 0x7fffffff), -1)
		        << c.offset << ":" << c.data_size;
		EXPECT_EQ(request_->ret, -1);
	}
	// Offset and size are valid here, so the channel number alone causes the refusal.
	EXPECT_EQ(set(48, 4, 1, nullptr, 5), -1) << "a channel not created";
	EncChnAttr after = current();
	EXPECT_EQ(std::memcmp(&before, &after, sizeof before), 0);
}

TEST(EncoderAttrListing, EachModeListsItsOwnFields)
{
	// The expected beginnings of a mode's first and last line, and how many lines it has. An empty
	// last means that the first line is also the last; with zero lines neither is checked.
	struct Case {
		uint32_t mode;
		const char *first;
		const char *last;
		size_t lines;
	};
	// clang-format off
	const Case cases[] = {
	        {ENC_RC_MODE_FIXQP, "chnAttr->rcAttr->FixQP->iInitialQP = 30(0x1e) offset:size = 48:2", "", 1},
	        {ENC_RC_MODE_VBR, "chnAttr->rcAttr->Vbr->uTargetBitRate = 2000(0x7d0) offset:size = 48:4", "chnAttr->rcAttr->Vbr->uMaxPictureSize", 9},
	        {ENC_RC_MODE_CAPPED_VBR, "chnAttr->rcAttr->CappedVbr->uTargetBitRate = 2000",
	         "chnAttr->rcAttr->CappedVbr->uMaxPSNR = 42(0x2a) offset:size = 76:2", 10},
	        {ENC_RC_MODE_CAPPED_QUALITY, "chnAttr->rcAttr->CappedQuality->uTargetBitRate",
	         "chnAttr->rcAttr->CappedQuality->uMaxPSNR = 42(0x2a) offset:size = 76:2", 10},
	        {7, "", "", 0},
	};
	// clang-format on
	for (const Case &c : cases) {
		EncChnAttr attr{};
		// Each case starts from the CBR defaults, so that the attribute is filled for mode 7 too,
		// which is put in by hand below.
		ASSERT_EQ(VOV_Encoder_SetDefaultParam(&attr, AL_PROFILE_AVC_HIGH, ENC_RC_MODE_CBR,
		                                      64, 64, 25, 1, 50, 0, 30, 2000),
		          0);
		if (c.mode != 7) {
			ASSERT_EQ(VOV_Encoder_SetDefaultParam(&attr, AL_PROFILE_AVC_HIGH, c.mode,
			                                      64, 64, 25, 1, 50, 0, 30, 2000),
			          0);
		} else {
			// A mode with no fields of its own: printing it must still succeed and add no mode
			// line.
			attr.rcAttr.attrRcMode.rcMode = 7;
		}
		char buf[4096];
		vov::encoder::EncAttrText text{buf, sizeof buf, 0, {}};
		// The caller names level 0 and enters the printer at level 1; the names are joined with
		// "->", which gives "chnAttr->rcAttr->Vbr->" in front of a VBR field.
		ASSERT_EQ(vov::encoder::enc_attr_set_name(text, 0, "chnAttr"), 0);
		ASSERT_EQ(vov::encoder::enc_attr_print_rc(text, 1, attr), 0);
		std::string listing(buf);
		std::vector<std::string> mode_lines;
		std::istringstream in(listing);
		for (std::string line; std::getline(in, line);) {
			// The mode and frame rate lines do not count towards a mode's own fields, so they are
			// left out before the lines are counted.
			if (line.find("->rcMode") == std::string::npos &&
			    line.find("->outFrmRate->") == std::string::npos)
				mode_lines.push_back(line);
		}
		ASSERT_EQ(mode_lines.size(), c.lines) << c.mode;
		if (c.lines) {
			EXPECT_THAT(mode_lines.front(), testing::StartsWith(c.first));
			EXPECT_THAT(mode_lines.back(),
			            testing::StartsWith(*c.last ? c.last : c.first));
		}
	}
}

TEST(EncoderAttrListing, NamesAndFieldsThatDoNotFitAreRefused)
{
	char buf[64];
	vov::encoder::EncAttrText text{buf, sizeof buf, 0, {}};
	// 50 characters is the longest name accepted, and kEncAttrLevels itself is already one level
	// too many.
	EXPECT_EQ(vov::encoder::enc_attr_set_name(text, 0, std::string(50, 'n').c_str()), 0);
	EXPECT_EQ(vov::encoder::enc_attr_set_name(text, 0, std::string(51, 'n').c_str()), -1);
	EXPECT_EQ(vov::encoder::enc_attr_set_name(text, vov::encoder::kEncAttrLevels, "x"), -1);
	EncChnAttr attr{};
	ASSERT_EQ(vov::encoder::enc_attr_set_name(text, 0, "chnAttr"), 0);
	// A size of 3 is accepted for printing, although a write of that size is refused. The
	// attribute is all zero, so this checks the shape of the line and not how three bytes are
	// read.
	EXPECT_EQ(vov::encoder::enc_attr_print_field(text, 0, "odd", attr, &attr.encAttr.uWidth, 3),
	          0);
	EXPECT_STREQ(buf, "chnAttr->odd = 0(0x0) offset:size = 6:3\n");
	// The line above took 40 of the 64 bytes. A GOP line such as "chnAttr->gopAttr->uGopCtrlMode =
	// 0(0x0) offset:size = 88:4" needs 59 more with its newline, so the listing is refused. The
	// text must still end inside the buffer and agree with used.
	EXPECT_EQ(vov::encoder::enc_attr_print_gop(text, 1, attr), -1);
	EXPECT_LT(text.used, int64_t(sizeof buf));
	EXPECT_EQ(std::strlen(buf), size_t(text.used));
}

class EncoderAttrDumpTest : public EncoderFrameTest {};

TEST_F(EncoderAttrDumpTest, ChannelCreationLogsTheAttributeWhileTheMarkerExists)
{
	std::string marker = reserved_memory_root().host_path("/tmp/encattr");
	// A marker left by an aborted run would make channel 0 log its attribute as well.
	std::remove(marker.c_str());
	const EncChnAttr cbr = attr(AL_PROFILE_AVC_HIGH, ENC_RC_MODE_CBR);
	const EncChnAttr vbr = attr(AL_PROFILE_HEVC_MAIN, ENC_RC_MODE_VBR);
	ASSERT_EQ(VOV_Encoder_CreateChn(0, &cbr), 0);
	for (const std::string &line : messages())
		EXPECT_THAT(line, testing::Not(testing::HasSubstr("enc[0]")));
	std::ofstream(marker).put('\n');
	// Marked only now, so that the messages read below begin with channel 1.
	mark_log();
	ASSERT_EQ(VOV_Encoder_CreateChn(1, &cbr), 0);
	ASSERT_EQ(VOV_Encoder_CreateChn(2, &vbr), 0);
	std::remove(marker.c_str());
	std::string all;
	// The bar closes each message, so an expected text that spans "\n|" also proves that the two
	// messages follow each other directly.
	for (const std::string &line : messages())
		all += line + "|";
	EXPECT_THAT(all, testing::HasSubstr("enc[1]attr->encAttr.eProfile = 0x00000064\n|"
	                                    "enc[1]attr->encAttr.uLevel = 51\n|"));
	EXPECT_THAT(all, testing::HasSubstr(
	                         "enc[1]attr->rcAttr.attrRcMode.rcMode=1\n|"
	                         "enc[1]attr->rcAttr.attrRcMode.attrCbr.uTargetBitRate = 2000\n|"));
	EXPECT_THAT(all, testing::HasSubstr(
	                         "enc[1]attr->rcAttr.attrRcMode.attrCbr.uMaxPictureSize = 4000\n|"
	                         "enc[1]attr->rcAttr.outFrmRate.frmRateNum=25\n|"));
	EXPECT_THAT(all, testing::HasSubstr("enc[2]attr->rcAttr.attrRcMode.attrVbr.uMaxBitRate = "
	                                    "2666\n|"));
	EXPECT_THAT(all, testing::HasSubstr("enc[2]attr->gopAttr.bLTRC = 0\n|"));
	// Channel 2 runs in VBR mode. The fields of both modes start at offset 48, so a dump that
	// ignored the mode would show the same bytes under attrCbr.
	EXPECT_THAT(all, testing::Not(testing::HasSubstr("enc[2]attr->rcAttr.attrRcMode.attrCbr")));
	EXPECT_THAT(all, testing::HasSubstr("-----------------------channel_encoder_init("));
}

} // namespace
} // namespace zercam::test
