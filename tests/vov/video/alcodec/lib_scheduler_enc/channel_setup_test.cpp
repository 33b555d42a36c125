// A channel's set-up refused at each stage that takes memory: the channel is refused and the
// stages before the refused one are undone, so neither allocator holds anything afterwards.
#include <gtest/gtest.h>

#include <memory>

#include "src/vov/video/alcodec/lib_scheduler_enc/channel_ctx.h"
#include "tests/vov/video/alcodec/support/counting_allocator.h"
#include "tests/vov/video/alcodec/support/scheduler_rig.h"

namespace {

using alcodec_test::CountingAllocator;

// Parameters with which every stage holds memory: a picture-size cap asks for EP3 buffers,
// option bit 15 for an SRD buffer.
TEncChanParam every_stage_param()
{
	TEncChanParam p = alcodec_test::channel_param(AL_PROFILE_AVC_HIGH, 320, 240);
	p.tRCParam.pMaxPictureSize[2] = 90000;
	p.eEncOptions |= 0x8000;
	EXPECT_LT(AL_ChannelMngr_CheckParam(&p), 128u);
	return p;
}

enum class From { kContexts, kBuffers };

struct StageRow {
	const char *refused;
	From from;
};

class ChannelSetupTest : public testing::Test {
protected:
	static constexpr int32_t kCores = 1;
	static constexpr int32_t kClock = 800000000;

	bool init(TChannelCtx *ctx)
	{
		TEncChanParam param = every_stage_param();
		TChannelCallBacks callbacks{};
		return AL_ChannelMngr_Init(ctx, &param, nullptr, 0, 0, 0, contexts_.allocator(),
		                           buffers_.allocator(), &callbacks, nullptr, kCores,
		                           kClock);
	}

	CountingAllocator contexts_;
	CountingAllocator buffers_;
};

TEST_F(ChannelSetupTest, ARefusedStageLeavesNothingOfTheStagesBeforeIt)
{
	// In set-up order: each row's stage fails with every earlier one done.
	const StageRow rows[] = {
	        {"gopmngr", From::kContexts}, {"ratectrl", From::kContexts},
	        {"ep3", From::kBuffers},      {"srd", From::kBuffers},
	        {"cmdlist", From::kBuffers},
	};
	for (const StageRow &row : rows) {
		SCOPED_TRACE(row.refused);
		CountingAllocator &refusing = row.from == From::kContexts ? contexts_ : buffers_;
		refusing.refuse_named(row.refused, 0);
		auto ctx = std::make_unique<TChannelCtx>();
		EXPECT_FALSE(init(ctx.get()));
		refusing.refuse_named("", 0);
		EXPECT_EQ(contexts_.live(), 0u);
		EXPECT_EQ(buffers_.live(), 0u);
		EXPECT_EQ(contexts_.wrong_frees() + buffers_.wrong_frees(), 0);
	}
}

TEST_F(ChannelSetupTest, AFinishedSetUpKeepsItsStagesUntilTheTeardown)
{
	auto ctx = std::make_unique<TChannelCtx>();
	ASSERT_TRUE(init(ctx.get()));
	// The GOP manager and the rate control.
	EXPECT_EQ(contexts_.live(), 2u);
	// The command list, the SRD buffer and the EP3 buffers.
	EXPECT_EQ(buffers_.live(), 2u + AL_HW_RC_EP3_BUFFERS);
	AL_ChannelMngr_Deinit(ctx.get());
	EXPECT_EQ(contexts_.live(), 0u);
	EXPECT_EQ(buffers_.live(), 0u);
	EXPECT_EQ(contexts_.wrong_frees() + buffers_.wrong_frees(), 0);
}

} // namespace
