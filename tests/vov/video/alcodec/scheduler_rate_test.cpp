// The channel manager's side of rate control on the simulated encoder: the hardware rate-control
// words of each slice and the word carried through the EP3 buffers.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "al_enc_request.h"
#include "src/vov/video/alcodec/lib_scheduler_enc/channel_queues.h"
#include "src/vov/video/alcodec/lib_scheduler_enc/scheduler.h"
#include "tests/vov/video/alcodec/scheduler_picture_test.h"

namespace {

using alcodec_test::Output;
using alcodec_test::PictureTest;
using alcodec_test::qvga;
using alcodec_test::SchedulerRig;
using plat::sim::ZvpuConfig;

constexpr uint32_t kEp3Word = 1280;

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

} // namespace
