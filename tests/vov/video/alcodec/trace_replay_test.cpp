// Traced steps of the channel manager on the mosaic core replay to the same slices, rec and status
// from their files alone.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>

#include "src/vov/video/alcodec/lib_common/pixmap_buffer.h"
#include "src/vov/video/alcodec/lib_encode/enc_ctx.h"
#include "src/vov/video/alcodec/lib_encode/encoder_traces.h"
#include "tests/vov/video/alcodec/scheduler_rig.h"
#include "tests/vov/video/alcodec/trace_replay.h"
#include "tests/vov/video/alcodec/zvpu_fixture.h"

namespace {

using alcodec_test::replay_step;
using plat::sim::ZvpuConfig;

// Pictures per encoding, and so also the number of stream buffers and of traced steps replayed.
constexpr uint32_t kPictures = 3;
// The characters N, V, 1 and 2 as ASCII codes, lowest byte first.
constexpr TFourCC kNv12 = 0x3231564E;

// Gives each test its own trace folder and an encoder context with just enough set up to trace
// into it. A test calls encode() first, which leaves the step files in the folder, and then
// expect_replays(), which works from those files.
class TraceReplayTest : public alcodec_test::ZvpuTest {
protected:
	TraceReplayTest()
	{
		// mkdtemp writes the final name over the X characters, so this must be a writable array.
		char dir[] = "/tmp/zercam-replay-XXXXXX";
		EXPECT_NE(mkdtemp(dir), nullptr);
		folder_ = dir;
		// Zeroing comes before pTrace is set, or it would wipe the pointer.
		std::memset(&ctx_, 0, sizeof ctx_);
		ctx_.pTrace = AL_EncTrace_CreateSettings();
		enc_.pCtx = &ctx_;
		AL_Encoder_SetTraceFolder(&enc_, folder_.c_str(), nullptr);
		AL_Encoder_SetTraceMode(&enc_, AL_TRACE_MODE_ALL, -1, 0);
	}
	~TraceReplayTest() override
	{
		AL_EncTrace_DestroySettings(ctx_.pTrace);
		std::filesystem::remove_all(folder_);
	}

	// Encodes the pictures with every step traced; the rig is gone afterwards, so that the
	// replay finds no buffer of the encoding alive.
	void encode(TEncChanParam param)
	{
		// The device must be replaced before the rig is built, since a board keeps talking to the
		// device it was made with. The mosaic core is also what replay_step runs.
		use_device({.work = ZvpuConfig::Work::mosaic});
		alcodec_test::SchedulerRig rig;
		uint32_t error = 0;
		uint8_t id = rig.create(param, &error);
		ASSERT_NE(id, AL_SCHEDULER_NO_CHANNEL) << error;
		// Set after create, which gives the channel id, and before the first picture, so that
		// picture 0 is traced too.
		AL_SchedulerEnc_SetTraceCallBack(rig.scheduler(), id, AL_Encoder_TraceCallBack,
		                                 &ctx_);
		rig.add_stream_buffers(id, int(kPictures), 256 * 1024);
		std::vector<TBuffer *> sources;
		for (uint32_t n = 0; n < kPictures; n++)
			sources.push_back(source(rig.dma(), param, n));
		for (uint32_t n = 0; n < kPictures; n++)
			ASSERT_TRUE(rig.encode(id, n, {}, sources[n]));
		ASSERT_TRUE(rig.wait([&](const auto &outs) { return outs.size() >= kPictures; }));
		for (const alcodec_test::Output &out : rig.outputs())
			EXPECT_EQ(out.status.eErrorCode, 0u);
		rig.destroy(id);
		// Destroying the channel adds one more output, the fourth here. The sources are released
		// only after it has arrived.
		ASSERT_TRUE(rig.wait([&](const auto &outs) { return outs.size() > kPictures; }));
		for (TBuffer *buffer : sources)
			AL_Buffer_Destroy(buffer);
	}
	// An NV12 picture whose content moves with N, so that P pictures code motion and residue.
	static TBuffer *source(TAllocator *dma, const TEncChanParam &param, uint32_t n)
	{
		const int w = param.uEncWidth;
		const int h = param.uEncHeight;
		TBuffer *buffer = AL_PixMapBuffer_Create(dma, nullptr, TDimension{w, h}, kNv12);
		// Both planes share one allocation: at 128x64 luma takes bytes 0 to 8191 and chroma the
		// 4096 after them.
		const TPlaneDescription planes[2] = {{AL_PLANE_Y, 0, w, w * h},
		                                     {AL_PLANE_UV, w * h, w, w * h / 2}};
		EXPECT_EQ(AL_PixMapBuffer_Allocate_And_AddPlanes(buffer, uint32_t(w * h * 3 / 2), 0,
		                                                 nullptr, planes, 2, "source"),
		          1);
		uint8_t *y = AL_PixMapBuffer_GetPlaneAddress(buffer, AL_PLANE_Y);
		// The ramp moves two columns to the left with each picture, while the (i * 7) & 15 pattern
		// stays in place, so a shifted copy of the last picture never fits exactly. The loop runs
		// on from luma into chroma.
		for (int i = 0; i < w * h * 3 / 2; i++)
			y[i] = uint8_t((i % w + 2 * n) * 3 + (i / w) * 5 + ((i * 7) & 15));
		return buffer;
	}
	void expect_replays(bool avc, int slices)
	{
		for (int frame = 0; frame < int(kPictures); frame++) {
			char name[32];
			// Four digits with leading zeros, as the trace files are named: frame 2 is
			// "/Encoder0_0002".
			std::snprintf(name, sizeof name, "/Encoder0_%04d", frame);
			alcodec_test::ReplayOutcome outcome = replay_step(folder_ + name, avc);
			EXPECT_THAT(outcome.differences, testing::IsEmpty()) << "frame " << frame;
			EXPECT_EQ(outcome.slices, slices) << "frame " << frame;
		}
	}

	std::string folder_;
	TEncCtx ctx_;
	TEncoder enc_;
};

TEST_F(TraceReplayTest, HevcStepsReplayToTheSameBytes)
{
	TEncChanParam param = alcodec_test::channel_param(AL_PROFILE_HEVC_MAIN, 128, 64);
	// Two slices make the replay handle more than one stream window in a picture.
	param.uNumSlices = 2;
	param.tGopParam.uNumB = 0;
	encode(param);
	expect_replays(false, 2);
}

TEST_F(TraceReplayTest, AvcStepsReplayToTheSameBytes)
{
	// Both rounds share one folder and the same file names, so each encoding is replayed before
	// the next one starts.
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
