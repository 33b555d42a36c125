// Traced steps of the channel manager on the mosaic core replay to the same slices, rec and status
// from their files alone.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "tests/vov/video/alcodec/lib_trace/trace_replay.h"
#include "tests/vov/video/alcodec/lib_trace/traced_encoder.h"

namespace {

using alcodec_test::replay_step;
using plat::sim::ZvpuConfig;

constexpr uint32_t kPictures = 3;

class TraceReplayTest : public alcodec_test::TracedEncoderTest {
protected:
	// Runs before the test body, so tracing is already on when encode() codes the first picture.
	TraceReplayTest() { AL_Encoder_SetTraceMode(&enc_, AL_TRACE_MODE_ALL, -1, 0); }

	void encode(const TEncChanParam &param)
	{
		TracedEncoderTest::encode(param, {.work = ZvpuConfig::Work::mosaic}, kPictures);
	}
	// Call after encode(), whose trace files replay_step() reads. Each frame is replayed from
	// cleared memory, so one frame's result cannot lean on the frame before it.
	void expect_replays(bool avc, int slices)
	{
		for (uint32_t frame = 0; frame < kPictures; frame++) {
			alcodec_test::ReplayOutcome outcome = replay_step(base(frame), avc);
			EXPECT_THAT(outcome.differences, testing::IsEmpty()) << "frame " << frame;
			EXPECT_EQ(outcome.slices, slices) << "frame " << frame;
		}
	}
};

TEST_F(TraceReplayTest, HevcStepsReplayToTheSameBytes)
{
	TEncChanParam param = alcodec_test::channel_param(AL_PROFILE_HEVC_MAIN, 128, 64);
	// Must agree with the count given to expect_replays() below. A second slice also gives the
	// replay a window that does not belong to the first entry.
	param.uNumSlices = 2;
	param.tGopParam.uNumB = 0;
	encode(param);
	expect_replays(false, 2);
}

TEST_F(TraceReplayTest, AvcStepsReplayToTheSameBytes)
{
	// The entropy modes code different slice bytes from the same parameters, so each gets its own
	// encoding and replay.
	for (uint32_t entropy_mode : {0u, 1u}) {
		SCOPED_TRACE(entropy_mode ? "CABAC" : "CAVLC");
		TEncChanParam param = alcodec_test::channel_param(AL_PROFILE_AVC_MAIN, 128, 64);
		param.uNumSlices = 2;
		param.eEntropyMode = entropy_mode;
		param.tGopParam.uNumB = 0;
		encode(param);
		expect_replays(true, 2);
	}
}

} // namespace
