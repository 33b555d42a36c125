// Two-step AVC pictures traced through the channel manager on two cores: every core's launch, end
// of the first step and end of the second, with the picture's frame number; address maps that
// name the list entries each core was started on in each step and the stream the second step
// wrote; and files from which both steps replay to the same stream, rec and hand-over.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/capture.h"
#include "tests/vov/video/alcodec/lib_trace/trace_replay.h"
#include "tests/vov/video/alcodec/lib_trace/traced_encoder.h"
#include "tests/vov/video/alcodec/support/scheduler_rig.h"
#include "tests/vov/video/alcodec/support/trace_files.h"

namespace {

using plat::sim::ZvpuConfig;

constexpr uint32_t kTraceTwoStepPictures = 2;
constexpr int kCores = 2;
constexpr uint32_t kBlockBytes = 512;

// A start the device logged, numbered as the device counts its jobs.
struct Start {
	bool second = false;
	int core = 0;
	uint32_t list = 0;
	uint32_t number = 0;
};

class TraceTwoStepTest : public alcodec_test::TracedEncoderTest {
protected:
	// Notes the stage, core and frame of each call, then traces it as an encoder would.
	static void record(const TTraceRecord *pRecord, int32_t iLayerId)
	{
		auto *self = static_cast<TraceTwoStepTest *>(pRecord->pUser);
		{
			std::lock_guard lock(self->mutex_);
			self->calls_[pRecord->uFrameId].emplace_back(pRecord->iStage,
			                                             pRecord->iCore);
		}
		TTraceRecord forwarded = *pRecord;
		forwarded.pUser = &self->ctx_;
		AL_Encoder_TraceCallBack(&forwarded, iLayerId);
	}

	// Codes the pictures of a two-core, two-slice AVC channel with every call recorded.
	void encode()
	{
		TEncChanParam param = alcodec_test::channel_param(AL_PROFILE_AVC_HIGH, 128, 64);
		param.uNumCore = kCores;
		param.uNumSlices = 2;
		TracedEncoderTest::encode(
		        param, {.encoder_cores = kCores, .work = ZvpuConfig::Work::pattern},
		        kTraceTwoStepPictures, record, this);
	}
	// The start of CORE's first or second step of FRAME: pictures start in order.
	Start start(bool second, int core, uint32_t frame)
	{
		uint32_t number = 0;
		uint32_t seen = 0;
		for (const std::string &text : device().log().texts()) {
			if (text.rfind("start ", 0) != 0)
				continue;
			number++;
			Start s{second, 0, 0, number};
			const char *format = second ? "start second step core %d list 0x%x"
			                            : "start core %d list 0x%x";
			if (std::sscanf(text.c_str(), format, &s.core, &s.list) == 2 &&
			    s.core == core && seen++ == frame)
				return s;
		}
		ADD_FAILURE() << "no start of core " << core << " for frame " << frame;
		return {};
	}
	static std::string map_line(const char *dir, uint32_t address, const char *name, int core)
	{
		char line[64];
		std::snprintf(line, sizeof line, "%s  %08X => %s%d", dir, address, name, core);
		return line;
	}

	std::mutex mutex_;
	std::map<uint32_t, std::vector<std::pair<int32_t, int32_t>>> calls_;
};

TEST_F(TraceTwoStepTest, EveryCoreTracesEachStepOfEachPicture)
{
	AL_Encoder_SetTraceMode(&enc_, AL_TRACE_MODE_ALL, -1, 1);
	const std::string printed = zercam::test::printed_by([&] { encode(); });

	// Launch, end of the first step, end of the second: each for core 0, then core 1.
	ASSERT_EQ(calls_.size(), size_t(kTraceTwoStepPictures));
	using Call = std::pair<int32_t, int32_t>;
	for (uint32_t frame = 0; frame < kTraceTwoStepPictures; frame++)
		EXPECT_THAT(calls_[frame], testing::ElementsAre(Call{0, 0}, Call{0, 1}, Call{3, 0},
		                                                Call{3, 1}, Call{5, 0}, Call{5, 1}))
		        << "frame " << frame;
	// Only the first core's launch and the last core's end of the second step mark the
	// picture (the next picture's launch may come before this one's end).
	size_t starts = 0;
	size_t ends = 0;
	for (size_t at = 0; (at = printed.find("start_frame,", at)) != std::string::npos; at++)
		starts++;
	for (size_t at = 0; (at = printed.find("end_frame,", at)) != std::string::npos; at++)
		ends++;
	EXPECT_EQ(starts, size_t(kTraceTwoStepPictures)) << printed;
	EXPECT_EQ(ends, size_t(kTraceTwoStepPictures)) << printed;
	EXPECT_EQ(printed.rfind("start_frame,", 0), 0u) << printed;

	for (uint32_t frame = 0; frame < kTraceTwoStepPictures; frame++)
		for (int core = 0; core < kCores; core++) {
			SCOPED_TRACE("frame " + std::to_string(frame) + " core " +
			             std::to_string(core));
			const std::string b = base(frame, core);
			const Start first = start(false, core, frame);
			const Start second = start(true, core, frame);
			// The map names the list entries the device started each step on, and the
			// stream that the second step's entry names.
			const std::vector<std::string> map =
			        alcodec_test::read_lines(b + ".sram_map.hex");
			ASSERT_FALSE(map.empty());
			EXPECT_EQ(map[0], map_line("(IN )", first.list, "cmd", core));
			EXPECT_THAT(map, testing::Contains(
			                         map_line("(IN )", second.list, "cmd2", core)));
			const std::vector<uint32_t> cmd = alcodec_test::read_hex(b + ".cmd.hex");
			ASSERT_GE(second.list, first.list);
			const uint32_t offset = second.list - first.list;
			EXPECT_EQ(offset % kBlockBytes, 0u);
			ASSERT_LT(offset / 4 + 60, cmd.size())
			        << "the second step's entry is traced";
			const uint32_t stream = cmd[offset / 4 + 60];
			EXPECT_NE(stream, 0u);
			EXPECT_EQ(map.back(), map_line("(OUT)", stream, "26x.out", core));
			EXPECT_EQ(alcodec_test::read_hex(b + ".cmd2.hex"), cmd);
			// The first step's hand-over for the second and the stream are traced.
			EXPECT_FALSE(alcodec_test::read_hex(b + ".cpr.map.hex").empty());
			EXPECT_FALSE(alcodec_test::read_hex(b + ".cpr.dat.hex").empty());
			EXPECT_FALSE(alcodec_test::read_hex(b + ".26x.out.hex").empty());
		}
	for (int core = 0; core < kCores; core++)
		EXPECT_EQ(alcodec_test::read_hex(folder_ + "/Encoder" + std::to_string(core) +
		                                 ".stat.hex")
		                  .size(),
		          80u)
		        << "core " << core;
}

TEST_F(TraceTwoStepTest, BothStepsReplayToTheSameBytes)
{
	AL_Encoder_SetTraceMode(&enc_, AL_TRACE_MODE_ALL, -1, 0);
	encode();
	for (uint32_t frame = 0; frame < kTraceTwoStepPictures; frame++) {
		SCOPED_TRACE("frame " + std::to_string(frame));
		alcodec_test::PatternJobs jobs;
		std::vector<std::string> bases;
		for (int core = 0; core < kCores; core++) {
			bases.push_back(base(frame, core));
			jobs.first_step.push_back(start(false, core, frame).number);
			jobs.second_step.push_back(start(true, core, frame).number);
		}
		alcodec_test::ReplayOutcome outcome = alcodec_test::replay_two_step(bases, jobs);
		EXPECT_THAT(outcome.differences, testing::IsEmpty());
		EXPECT_EQ(outcome.slices, 2);
	}
}

} // namespace
