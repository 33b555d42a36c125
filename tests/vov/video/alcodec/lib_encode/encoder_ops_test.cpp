// The codec operations a channel's life cycle runs through the context: high-level-syntax
// defaults, parameter sets with the header area sized after them, and the sections of finished
// pictures with the CPB removal delay advancing between them.
#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <vector>

#include "src/vov/video/alcodec/lib_common/stream_meta.h"
#include "src/vov/video/alcodec/lib_encode/encoder_ops.h"
#include "tests/vov/video/alcodec/lib_encode/sections_support.h"
#include "tests/vov/video/alcodec/support/param_sets_support.h"

namespace {

using alcodec_test::kAvc;
using alcodec_test::kHevc;
using alcodec_test::Picture;

// The context keeps a pointer to the settings member of this same object, so a Channel has to stay
// where it was built: a moved one would leave pSettings aimed at the old place. Tests may edit
// settings after construction, and the operations see the change through that pointer.
struct Channel {
	TEncSettings settings;
	std::unique_ptr<TEncCtx> ctx = std::make_unique<TEncCtx>();

	explicit Channel(int codec)
	        : settings(codec == kAvc ? alcodec_test::avc_settings(AL_PROFILE_AVC_HIGH)
	                                 : alcodec_test::hevc_settings(AL_PROFILE_HEVC_MAIN))
	{
		*ctx = {};
		ctx->pSettings = &settings;
		ctx->iNumRefFrames = 1;
		// The initial delay is copied once here, so a later change to the rate control settings
		// does not reach the SEI data by itself.
		ctx->seiData.uInitialCpbRemovalDelay =
		        settings.tChParam[0].tRCParam.uInitialRemDelay;
		(codec == kAvc ? AL_AVC_InitEncoderOps : AL_HEVC_InitEncoderOps)(ctx.get());
	}
	bool update() { return ctx->encoder.updateParameterSets(ctx.get(), 0, 1); }
	uint32_t sections(Picture &pic)
	{
		TEncRequestBytes req{};
		return ctx->encoder.generateSections(ctx.get(), &pic.status, &req, pic.buffer(), 0);
	}
};

TEST(EncoderOps, AvcCpbRemovalDelayCountsFieldsFromTheLastIPicture)
{
	Channel ch(kAvc);
	// With picture timing as the one SEI kind enabled, the section must hold exactly one message,
	// which lets the loop read messages[0].
	ch.settings.uEnableSEI = AL_SEI_PT;
	ASSERT_TRUE(ch.update());
	EXPECT_EQ(ch.ctx->uHeaderSize, AL_DEFAULT_HEADER_AREA);
	struct {
		int pic_type;
		uint32_t pic_struct;
		int64_t delay; // carried by this picture's timing message
	} rows[] = {{2, 0, 0}, {1, 0, 2}, {1, 1, 4}, {1, 2, 8}, {2, 0, 14}, {1, 0, 2}};
	for (const auto &row : rows) {
		Picture pic(kAvc);
		pic.status.ePicType = row.pic_type;
		pic.status.uPicStruct = row.pic_struct;
		pic.status.uFrameInfoValue = 26;
		ASSERT_EQ(ch.sections(pic), 0u);
		int sei = pic.last_section_of(AL_SECTION_SEI_PREFIX_FLAG);
		ASSERT_GE(sei, 0);
		auto messages = pic.trace_sei(sei);
		ASSERT_EQ(messages.size(), 1u);
		EXPECT_EQ(messages[0].fields["cpb_removal_delay"], row.delay);
	}
}

TEST(EncoderOps, HighLevelSyntaxDefaults)
{
	Channel avc(kAvc);
	TEncChanParam p = avc.settings.tChParam[0];
	// A range entry of -1 is replaced by a default that depends on its position: 16 for [1][0] and
	// 8 for [0][1].
	p.pMeRange[1][0] = -1;
	p.pMeRange[0][1] = -1;
	avc.ctx->encoder.initHighLevelSyntax(avc.ctx.get(), &p, &avc.settings);
	EXPECT_EQ(p.uSpsParam, 0x100000u | (4u << 4) | 9u);
	// Bit 1 is masked out of the comparison, so the test passes whichever way it is set.
	EXPECT_EQ(p.uPpsParam & ~2u, 4u);
	EXPECT_EQ(p.pMeRange[1][0], 16);
	EXPECT_EQ(p.pMeRange[0][1], 8);

	Channel hevc(kHevc);
	p = hevc.settings.tChParam[0];
	// Starting from zero shows that the bits expected below are set by the call and not left over
	// from the settings.
	p.uPpsParam = 0;
	p.eEncTools &= ~(1u << 2);
	p.tGopParam.bEnableLT = 1;
	p.tRCParam.eOptions |= 1u << 3;
	hevc.ctx->encoder.initHighLevelSyntax(hevc.ctx.get(), &p, &hevc.settings);
	EXPECT_EQ(p.uSpsParam, 0x100000u | 0xFC000u | 15u);
	EXPECT_EQ(p.uPpsParam & ~2u, 1u | (1u << 13));
}

// Custom HEVC lists make an SPS far over 256 bytes: the header area grows to hold the largest
// header set, and a list value of 0 is refused rather than written.
TEST(EncoderOps, HevcHeaderAreaFollowsTheLists)
{
	Channel ch(kHevc);
	TEncSettings &s = ch.settings;
	s.uEnableSEI = AL_SEI_ALL;
	s.bEnableAUD = 1;
	s.eScalingList = 2;
	// A fixed seed gives the same lists on every run. Taking 1 + rng() % 255 keeps values within 1
	// to 255, because a zero would make the update fail.
	std::mt19937 rng(7);
	for (int size = 0; size < 4; size++)
		for (int m = 0; m < 6; m++) {
			s.SclFlag[size][m] = 1;
			for (int i = 0; i < 64; i++)
				s.ScalingList[size][m][i] = uint8_t(1 + rng() % 255);
		}
	for (int i = 0; i < 8; i++) {
		s.DcCoeffFlag[i] = 1;
		s.DcCoeff[i] = uint8_t(1 + rng() % 255);
	}
	ASSERT_TRUE(ch.update());
	uint32_t header = ch.ctx->uHeaderSize;
	EXPECT_GT(header, AL_DEFAULT_HEADER_AREA);
	// It is the sum of the header area and the prefix SEI room that is a multiple of 32, not
	// necessarily the header area alone.
	EXPECT_EQ((header + AL_PREFIX_SEI_ROOM) % 32, 0u);

	// The picture is laid out with the header size the update chose, so the sections are checked
	// against the room really reserved for them.
	Picture pic(kHevc, 16384, header);
	pic.status.ePicType = 2;
	pic.status.bIsIDR = 1;
	ASSERT_EQ(ch.sections(pic), 0u);
	EXPECT_LE(pic.header_end(), header);
	EXPECT_GT(pic.meta()->pSections[2].uLength, 256u); // the SPS after delimiter and VPS
	alcodec_test::trace_hevc_sps(pic.rbsp(2));

	// A later change keeps the area the hardware was set up with.
	s.DcCoeff[3] = 0;
	// A single zero DC value is enough to refuse the update, and the refusal must leave
	// uHeaderSize untouched.
	EXPECT_FALSE(ch.update());
	EXPECT_EQ(ch.ctx->uHeaderSize, header);
}

TEST(EncoderOps, JpegSections)
{
	auto ctx = std::make_unique<TEncCtx>();
	*ctx = {};
	AL_JPEG_InitEncoderOps(ctx.get());
	EXPECT_TRUE(ctx->encoder.shouldReleaseSource(nullptr));
	struct {
		const char *name;
		TStreamPart part;
		uint32_t error;
	} rows[] = {
	        {"the picture", {64, 1000, -1, -1}, 0},
	        {"past the buffer", {64, 8192, -1, -1}, AL_ERR_STREAM_OVERFLOW},
	        {"negative offset", {-4, 10, -1, -1}, AL_ERR_STREAM_OVERFLOW},
	};
	for (const auto &row : rows) {
		SCOPED_TRACE(row.name);
		// The codec given here only builds the buffer and status; the sections come from the JPEG
		// operations in ctx.
		Picture pic(kAvc);
		pic.set_part(0, row.part);
		pic.status.iNumParts = 1;
		TEncRequestBytes req{};
		EXPECT_EQ(ctx->encoder.generateSections(ctx.get(), &pic.status, &req, pic.buffer(),
		                                        0),
		          row.error);
		const TStreamMetaData *meta = pic.meta();
		if (row.error) {
			// A refused part leaves the section list empty, so there is nothing more to compare
			// for that row.
			EXPECT_EQ(meta->uNumSection, 0);
			continue;
		}
		ASSERT_EQ(meta->uNumSection, 2);
		EXPECT_EQ(meta->pSections[0].uOffset, 64u);
		EXPECT_EQ(meta->pSections[0].uLength, 1000u);
		// The closing section is separate from the picture data and marks the end of the frame.
		EXPECT_EQ(meta->pSections[1].uFlags, AL_SECTION_END_FRAME_FLAG);
	}
}

} // namespace
