// A two-step AVC picture traced through the channel manager on two cores: its launch, the end of
// its first step and the end of its second, each with the picture's frame number, and files that
// name the command list the cores were started on.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "src/vov/video/alcodec/lib_encode/enc_ctx.h"
#include "src/vov/video/alcodec/lib_encode/encoder_traces.h"
#include "tests/support/capture.h"
#include "tests/vov/video/alcodec/scheduler_picture_test.h"
#include "tests/vov/video/alcodec/scheduler_rig.h"
#include "tests/vov/video/alcodec/trace_files.h"
#include "tests/vov/video/alcodec/zvpu_fixture.h"

namespace {

using plat::sim::ZvpuConfig;

constexpr uint32_t kPictures = 2;
constexpr uint32_t kBlockBytes = 512;

class TraceTwoStepTest : public alcodec_test::ZvpuTest {
protected:
	TraceTwoStepTest()
	{
		char dir[] = "/tmp/zercam-two-step-XXXXXX";
		EXPECT_NE(mkdtemp(dir), nullptr);
		folder_ = dir;
		std::memset(&ctx_, 0, sizeof ctx_);
		ctx_.pTrace = AL_EncTrace_CreateSettings();
		enc_.pCtx = &ctx_;
		AL_Encoder_SetTraceFolder(&enc_, folder_.c_str(), nullptr);
	}
	~TraceTwoStepTest() override
	{
		AL_EncTrace_DestroySettings(ctx_.pTrace);
		std::filesystem::remove_all(folder_);
	}

	// Notes the stage and frame of each call, then traces it as an encoder would.
	static void record(const TTraceRecord *pRecord, int32_t iLayerId)
	{
		auto *self = static_cast<TraceTwoStepTest *>(pRecord->pUser);
		{
			std::lock_guard lock(self->mutex_);
			self->stages_[pRecord->uFrameId].push_back(pRecord->iStage);
		}
		TTraceRecord forwarded = *pRecord;
		forwarded.pUser = &self->ctx_;
		AL_Encoder_TraceCallBack(&forwarded, iLayerId);
	}

	// Codes the pictures of a two-core, two-slice AVC channel with every call recorded.
	void encode()
	{
		use_device({.encoder_cores = 2, .work = ZvpuConfig::Work::pattern});
		alcodec_test::SchedulerRig rig(2);
		TEncChanParam param = alcodec_test::channel_param(AL_PROFILE_AVC_HIGH, 128, 64);
		param.uNumCore = 2;
		param.uNumSlices = 2;
		uint32_t error = 0;
		uint8_t id = rig.create(param, &error);
		ASSERT_NE(id, AL_SCHEDULER_NO_CHANNEL) << error;
		AL_SchedulerEnc_SetTraceCallBack(rig.scheduler(), id, record, this);
		rig.add_stream_buffers(id, 2, 256 * 1024);
		ASSERT_TRUE(alcodec_test::drive(rig, {id}, kPictures));
		for (const alcodec_test::Output &out : rig.outputs())
			EXPECT_EQ(out.status.eErrorCode, 0u);
	}
	// The lists core 0 was started on for STEP ("core" or "second step core"), in order.
	std::vector<uint32_t> lists(const std::string &step)
	{
		const std::string format = "start " + step + " 0 list 0x%x";
		std::vector<uint32_t> found;
		for (const std::string &text : device().log().texts()) {
			unsigned list = 0;
			if (std::sscanf(text.c_str(), format.c_str(), &list) == 1)
				found.push_back(list);
		}
		return found;
	}
	std::string base(uint32_t frame) const
	{
		char name[32];
		std::snprintf(name, sizeof name, "/Encoder0_%04u", frame);
		return folder_ + name;
	}

	std::string folder_;
	TEncCtx ctx_;
	TEncoder enc_;
	std::mutex mutex_;
	std::map<uint32_t, std::vector<int32_t>> stages_;
};

TEST_F(TraceTwoStepTest, EachPictureTracesItsStepsInOrder)
{
	AL_Encoder_SetTraceMode(&enc_, AL_TRACE_MODE_ALL, -1, 1);
	const std::string printed = zercam::test::printed_by([&] { encode(); });

	// Launch, end of the first step, end of the second.
	ASSERT_EQ(stages_.size(), size_t(kPictures));
	for (uint32_t frame = 0; frame < kPictures; frame++)
		EXPECT_THAT(stages_[frame], testing::ElementsAre(0, 3, 5)) << "frame " << frame;
	// Only the launch and the second step's end mark the picture (the next picture's launch
	// may come before this one's end).
	size_t starts = 0;
	size_t ends = 0;
	for (size_t at = 0; (at = printed.find("start_frame,", at)) != std::string::npos; at++)
		starts++;
	for (size_t at = 0; (at = printed.find("end_frame,", at)) != std::string::npos; at++)
		ends++;
	EXPECT_EQ(starts, size_t(kPictures)) << printed;
	EXPECT_EQ(ends, size_t(kPictures)) << printed;
	EXPECT_EQ(printed.rfind("start_frame,", 0), 0u) << printed;

	const std::vector<uint32_t> firsts = lists("core");
	const std::vector<uint32_t> seconds = lists("second step core");
	ASSERT_EQ(firsts.size(), size_t(kPictures));
	ASSERT_EQ(seconds.size(), size_t(kPictures));
	for (uint32_t frame = 0; frame < kPictures; frame++) {
		SCOPED_TRACE("frame " + std::to_string(frame));
		const std::string b = base(frame);
		// The address map names the list core 0 ran, and the command words traced hold both
		// steps' blocks of it: the second step started on one of them.
		const std::vector<std::string> map = alcodec_test::read_lines(b + ".sram_map.hex");
		ASSERT_FALSE(map.empty());
		char line[64];
		std::snprintf(line, sizeof line, "(IN )  %08X => cmd0", firsts[frame]);
		EXPECT_EQ(map[0], line);
		const std::vector<uint32_t> cmd = alcodec_test::read_hex(b + ".cmd.hex");
		ASSERT_GE(seconds[frame], firsts[frame]);
		const uint32_t offset = seconds[frame] - firsts[frame];
		EXPECT_EQ(offset % kBlockBytes, 0u);
		EXPECT_LT(offset / 4, cmd.size()) << "the second step's block is traced";
		EXPECT_EQ(alcodec_test::read_hex(b + ".cmd2.hex"), cmd);
		// The first step wrote its hand-over for the second: both are traced.
		EXPECT_FALSE(alcodec_test::read_hex(b + ".cpr.map.hex").empty());
		EXPECT_FALSE(alcodec_test::read_hex(b + ".cpr.dat.hex").empty());
		EXPECT_FALSE(alcodec_test::read_hex(b + ".26x.out.hex").empty());
	}
	EXPECT_EQ(alcodec_test::read_hex(folder_ + "/Encoder0.stat.hex").size(), 80u);
}

} // namespace
