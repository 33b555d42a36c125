// The channel manager's side of rate control on the simulated encoder: the hardware rate-control
// words of each slice, the word carried through the EP3 buffers, and the skipped pictures that
// replace pictures the decoder's buffer cannot take.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "al_enc_request.h"
#include "src/vov/video/alcodec/lib_scheduler_enc/channel_queues.h"
#include "src/vov/video/alcodec/lib_scheduler_enc/scheduler.h"
#include "tests/vov/video/alcodec/lib_scheduler_enc/scheduler_picture_test.h"

namespace {

using alcodec_test::Output;
using alcodec_test::PictureTest;
using alcodec_test::qvga;
using alcodec_test::SchedulerRig;
using plat::sim::ZvpuConfig;

constexpr uint32_t kEp3Word = 1280;
constexpr uint32_t kWpp = 1u << 0;

uint32_t ep3_word(const uint8_t *ep3)
{
	uint32_t word;
	std::memcpy(&word, ep3 + 4 * kEp3Word, sizeof(word));
	return word;
}

// The command words of slice 0 of the picture the core runs.
const uint32_t *running_block(TChannelCtx *ctx)
{
	const TFrameRequest *req = alcodec::queue_front(ctx->tRun[0]);
	return req ? reinterpret_cast<const uint32_t *>(req->tCmdList.pVirtualAddr[0]) : nullptr;
}

class RateWordsTest : public PictureTest {
protected:
	// Starts a device the test steps and a channel of P; the scheduler's channel context.
	TChannelCtx *start_channel(const TEncChanParam &p)
	{
		ZvpuConfig config;
		config.timing = ZvpuConfig::Timing::manual;
		SchedulerRig &rig = start(config);
		uint32_t error = 0;
		id_ = rig.create(p, &error);
		EXPECT_NE(id_, AL_SCHEDULER_NO_CHANNEL);
		rig.add_stream_buffers(id_, 8, 256 * 1024);
		return AL_SchedulerEnc_GetChannelCtx(rig.scheduler(), id_);
	}
	uint8_t id_ = 0;
};

struct WordsRow {
	int32_t type;
	// Flags of word 20 and word 24.
	uint8_t flags20;
	uint8_t flags24;
};

TEST_F(RateWordsTest, SlicesCarryTheCoreRecordAndTheWordGoesFromPictureToPicture)
{
	TEncChanParam p = qvga(AL_PROFILE_HEVC_MAIN);
	p.tGopParam.uGopLength = 4;
	p.tGopParam.uFreqIDR = 4;
	p.tGopParam.uNumB = 0;
	p.tRCParam.pMaxPictureSize[1] = 30000;
	p.tRCParam.pMaxPictureSize[2] = 90000;
	TChannelCtx *ctx = start_channel(p);
	ASSERT_NE(ctx->hEP3[0], nullptr);
	// Started, carried on (not across an I picture nor from a creation), ended, and the
	// pictures near a refresh marked.
	const WordsRow rows[] = {
	        {AL_PICT_TYPE_I, 0x21, 1}, {AL_PICT_TYPE_P, 0x25, 1}, {AL_PICT_TYPE_P, 0x27, 0},
	        {AL_PICT_TYPE_P, 0x27, 0}, {AL_PICT_TYPE_I, 0x21, 1}, {AL_PICT_TYPE_P, 0x25, 1},
	};
	// Picture 3 brings new rates: from it on the records follow them.
	TEncRequestInfo faster{};
	faster.uFlags = AL_REQ_PARAM_CHANGE;
	faster.RCParam = p.tRCParam;
	faster.RCParam.uTargetBitRate *= 2;
	faster.RCParam.uMaxBitRate *= 2;
	faster.GopParam = p.tGopParam;
	uint32_t size_before = 0;
	for (uint32_t i = 0; i < std::size(rows); i++) {
		SCOPED_TRACE(i);
		const WordsRow &row = rows[i];
		ASSERT_TRUE(rig_->encode(id_, i, i == 3 ? faster : TEncRequestInfo{}));
		ASSERT_TRUE(wait_starts(i + 1));
		const uint32_t *w = running_block(ctx);
		ASSERT_NE(w, nullptr);
		TSliceParam sp{};
		CmdRegsEnc1ToSliceParam(w, &sp);
		ASSERT_EQ(int32_t(sp.SliceType), row.type);
		EXPECT_EQ(sp.RcWordsEnable, 1);
		const TSliceRcParam &want =
		        ctx->tHwRc[0].tParam.tPict[row.type == AL_PICT_TYPE_I ? 0 : 1];
		EXPECT_EQ(sp.Rc.NumA, want.NumA);
		EXPECT_EQ(sp.Rc.NumB, want.NumB);
		EXPECT_EQ(sp.Rc.Size21, want.Size21);
		EXPECT_EQ(sp.Rc.Size22, want.Size22);
		EXPECT_EQ(sp.Rc.Value22, want.Value22);
		EXPECT_THAT(sp.Rc.Qp23, testing::ElementsAreArray(want.Qp23));
		EXPECT_EQ(sp.Rc.Flags20, row.flags20);
		EXPECT_EQ(sp.Rc.Flags24, row.flags24);
		// Both types have a size cap: the picture's QP goes with it.
		EXPECT_EQ(sp.Rc.Byte24, sp.SliceQp);
		EXPECT_EQ(w[45], ctx->uEP3Phys[row.type]);
		// The hardware found the word the previous picture left, and leaves its own.
		uint8_t *ep3 = ctx->pEP3[row.type];
		EXPECT_EQ(ep3_word(ep3), i == 0 ? 0u : 0xA000u + i - 1);
		uint32_t left = 0xA000u + i;
		std::memcpy(ep3 + 4 * kEp3Word, &left, sizeof(left));
		if (i == 2)
			size_before = sp.Rc.Size21;
		if (i == 3) {
			EXPECT_GT(sp.Rc.Size21, size_before);
		}
		ASSERT_TRUE(device().step(0));
		ASSERT_TRUE(rig_->wait([&](auto &outs) { return outs.size() == i + 1; }));
		EXPECT_EQ(rig_->outputs()[i].status.eErrorCode, 0u);
	}
}

TEST_F(RateWordsTest, WithoutCapsOrHardwareModeNothingIsWritten)
{
	TChannelCtx *ctx = start_channel(qvga(AL_PROFILE_AVC_HIGH));
	EXPECT_EQ(ctx->hEP3[0], nullptr);
	ASSERT_TRUE(rig_->encode(id_, 0));
	ASSERT_TRUE(wait_starts(1));
	const uint32_t *w = running_block(ctx);
	ASSERT_NE(w, nullptr);
	TSliceParam sp{};
	CmdRegsEnc1ToSliceParam(w, &sp);
	EXPECT_EQ(sp.RcWordsEnable, 0);
	EXPECT_EQ(w[45], 0u);
	ASSERT_TRUE(device().step(0));
	ASSERT_TRUE(rig_->wait([&](auto &outs) { return outs.size() == 1; }));
}

// A CBR channel whose every P picture empties the decoder's buffer: 1 kbit/s with a one-second
// buffer, against the pattern core's 600 bits or more per picture.
TEncChanParam starved(AL_EProfile profile, bool skips)
{
	TEncChanParam p = qvga(profile);
	p.tGopParam.uGopLength = 4;
	p.tGopParam.uFreqIDR = 4;
	p.tGopParam.uNumB = 0;
	TRCParam &rc = p.tRCParam;
	rc.eRCMode = 1;
	rc.uTargetBitRate = rc.uMaxBitRate = 1000;
	rc.uCPBSize = rc.uInitialRemDelay = 90000;
	rc.eOptions = skips ? rc.eOptions | 8 : rc.eOptions & ~8u;
	return p;
}

struct SkipRow {
	const char *name;
	AL_EProfile profile;
	uint32_t entropy;
	bool skips;
	// The channel holds pre-coded data for its skipped pictures.
	bool precoded;
	// Per picture: skipped, and its temporal candidates on.
	std::vector<bool> skipped;
	std::vector<bool> tmvp;
	// A channel option that rules skipping out although rate control allows it.
	void (*option)(TEncChanParam &) = nullptr;
};

// A picture that rate control cannot fit becomes a P picture of the pre-coded data in one part,
// except an IDR picture and the first of the stream; a picture whose co-located picture was
// skipped takes no temporal candidates. Neither a channel that sends each slice as it ends nor
// one of wavefront rows, whose skipped picture would need a substream per row, skips.
TEST_F(RateWordsTest, PicturesTheBufferCannotTakeAreSkipped)
{
	const std::vector<bool> none(6, false);
	const std::vector<bool> skips = {false, true, true, true, false, true};
	const std::vector<bool> all_tmvp(6, true);
	// clang-format off
	const SkipRow rows[] = {
	        {"AVC CABAC", AL_PROFILE_AVC_HIGH, 1, true, true, skips, {}},
	        {"AVC CAVLC", AL_PROFILE_AVC_HIGH, 0, true, true, skips, {}},
	        {"HEVC", AL_PROFILE_HEVC_MAIN, 1, true, true, skips, {true, true, false, false, true, true}},
	        {"skips not allowed", AL_PROFILE_HEVC_MAIN, 1, false, false, none, all_tmvp},
	        // One slice: a stream buffer per picture, as without sub-frame latency.
	        {"sub-frame", AL_PROFILE_AVC_HIGH, 1, true, true, none, {}, [](TEncChanParam &p) { p.bSubframeLatency = 1; }},
	        {"HEVC WPP", AL_PROFILE_HEVC_MAIN, 1, true, false, none, all_tmvp, [](TEncChanParam &p) { p.eEncTools |= kWpp; }},
	};
	// clang-format on
	for (const SkipRow &row : rows) {
		SCOPED_TRACE(row.name);
		rig_.reset();
		TEncChanParam p = starved(row.profile, row.skips);
		p.eEntropyMode = row.entropy;
		if (row.option)
			row.option(p);
		TChannelCtx *ctx = start_channel(p);
		EXPECT_EQ(ctx->hSkipPict != nullptr, row.precoded);
		for (uint32_t i = 0; i < row.skipped.size(); i++) {
			SCOPED_TRACE(i);
			ASSERT_TRUE(rig_->encode(id_, i));
			ASSERT_TRUE(wait_starts(i + 1));
			TSliceParam sp{};
			CmdRegsEnc1ToSliceParam(running_block(ctx), &sp);
			if (!row.tmvp.empty()) {
				EXPECT_EQ(sp.TmvpEnable, row.tmvp[i]);
			}
			ASSERT_TRUE(device().step(0));
			ASSERT_TRUE(rig_->wait([&](auto &outs) { return outs.size() == i + 1; }));
			const Output out = rig_->outputs()[i];
			const TEncPicStatus &st = out.status;
			EXPECT_EQ(st.bSkipped, row.skipped[i]);
			EXPECT_EQ(st.eErrorCode, 0u);
			EXPECT_EQ(st.bIsIDR, i % 4 == 0);
			alcodec_test::expect_parts_inside(*rig_, out);
			if (!row.skipped[i])
				continue;
			EXPECT_EQ(st.ePicType, AL_PICT_TYPE_P);
			EXPECT_EQ(st.iNumParts, 1);
			EXPECT_EQ(st.iQP, 26);
			TStreamPart part;
			const auto &buffer = rig_->stream_buffer(id_, out.tag1);
			std::memcpy(&part, buffer.virt() + st.uStreamPartOffset, sizeof(part));
			EXPECT_EQ(part.iSliceType, AL_PICT_TYPE_P);
			// A start code, then a non-IDR slice: AVC type 1, HEVC TRAIL_R.
			const uint8_t *unit = buffer.virt() + part.iOffset;
			int start = unit[2] == 1 ? 3 : 4;
			ASSERT_GE(part.iSize, start + 2);
			uint32_t type = AL_GET_CODEC(p.eProfile) == AL_CODEC_AVC
			                        ? unit[start] & 0x1F
			                        : unit[start] >> 1;
			EXPECT_EQ(type, 1u);
			EXPECT_EQ(uint32_t(part.iNalType), type);
		}
		ASSERT_TRUE(rig_->end_stream(id_));
		ASSERT_TRUE(rig_->wait(
		        [&](auto &outs) { return outs.size() == row.skipped.size() + 1; }));
		EXPECT_TRUE(rig_->outputs().back().end_of_stream);
	}
}

} // namespace
