// The trace settings and the callback the channel manager calls: which pictures each mode dumps,
// the printed frame marks, the copied folder and the clear-buffers switch.
#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include "src/vov/video/alcodec/lib_common/buf_common.h"
#include "src/vov/video/alcodec/lib_encode/enc_ctx.h"
#include "src/vov/video/alcodec/lib_encode/encoder_traces.h"
#include "tests/support/capture.h"
#include "tests/vov/video/alcodec/support/trace_files.h"
#include "tests/vov/video/alcodec/support/trace_step.h"

namespace {

using namespace alcodec_test;
using zercam::test::printed_by;

// Values the tests put in a record's iStage. The JPEG pair has numbers of its own but gets the
// same printed marks.
constexpr int32_t kStageLaunch = 0;
constexpr int32_t kStageMidStep = 3;
constexpr int32_t kStageEnd = 7;
constexpr int32_t kStageJpegLaunch = 8;
constexpr int32_t kStageJpegEnd = 9;

// The setters reach the trace settings through enc.pCtx, while the callback gets the same ctx as
// the record's pUser, so a mode set on enc governs the records that follow.
class TraceCallBack : public TraceStep {
protected:
	void SetUp() override
	{
		TraceStep::SetUp();
		// Clearing has to come before pTrace is stored, or it would wipe the pointer.
		std::memset(&ctx, 0, sizeof ctx);
		ctx.pTrace = AL_EncTrace_CreateSettings();
		ASSERT_NE(ctx.pTrace, nullptr);
		enc.pCtx = &ctx;
		AL_Encoder_SetTraceFolder(&enc, folder.c_str(), nullptr);
	}
	void TearDown() override
	{
		AL_EncTrace_DestroySettings(ctx.pTrace);
		TraceStep::TearDown();
	}
	// The records of one picture: the launch, then its end.
	void picture(uint32_t frame)
	{
		call(frame, kStageLaunch);
		call(frame, kStageEnd);
	}
	// By default one core codes the picture, so core 0 is both first and last.
	void call(uint32_t frame, int32_t stage, int32_t core = 0, int32_t cores = 1)
	{
		TTraceRecord r{};
		r.pUser = &ctx;
		r.pCmdList = &addrs;
		r.iCore = core;
		r.iNumCore = cores;
		r.iNumSlices = 2;
		r.iStage = stage;
		r.uFrameId = frame;
		r.pTraceBufs = &bufs;
		AL_Encoder_TraceCallBack(&r, 0);
	}
	bool traced(const char *name) const { return file_exists(file(name)); }

	TEncCtx ctx;
	TEncoder enc;
};

TEST_F(TraceCallBack, ModesChooseThePicturesTraced)
{
	AL_Encoder_SetTraceMode(&enc, 0, -1, 0);
	picture(0);
	EXPECT_FALSE(traced("Encoder0_0000.cmd.hex"));
	EXPECT_FALSE(traced("Encoder0.stat.hex"));

	// Files stay on disk between the steps, so each mode is given frame numbers not used before.
	AL_Encoder_SetTraceMode(&enc, AL_TRACE_MODE_ONE, 2, 0);
	for (uint32_t frame = 1; frame <= 3; frame++)
		picture(frame);
	EXPECT_FALSE(traced("Encoder0_0001.cmd.hex"));
	EXPECT_TRUE(traced("Encoder0_0002.cmd.hex"));
	EXPECT_TRUE(traced("Encoder0_0002.26x.out.hex"));
	EXPECT_FALSE(traced("Encoder0_0003.cmd.hex"));
	// The status file was absent after mode 0, so a size of 80 is what frame 2 alone wrote; frames
	// 1 and 3 added nothing.
	EXPECT_EQ(read_hex(file("Encoder0.stat.hex")).size(), 80u);

	AL_Encoder_SetTraceMode(&enc, AL_TRACE_MODE_ALL, -1, 0);
	for (uint32_t frame = 4; frame <= 5; frame++)
		picture(frame);
	EXPECT_TRUE(traced("Encoder0_0004.srcY.hex"));
	EXPECT_TRUE(traced("Encoder0_0005.recY.hex"));
}

TEST_F(TraceCallBack, StatusModeWritesOnlyStatusAtTheLastStage)
{
	AL_Encoder_SetTraceMode(&enc, AL_TRACE_MODE_STATUS, -1, 0);
	call(9, kStageLaunch);
	call(9, kStageMidStep);
	EXPECT_FALSE(traced("Encoder0.stat.hex"));
	// The end record creates the status file, whose name carries no frame number.
	call(9, kStageEnd);
	EXPECT_EQ(read_hex(file("Encoder0.stat.hex")).size(), 80u);
	EXPECT_FALSE(traced("Encoder0_0009.cmd.hex"));
	EXPECT_FALSE(traced("Encoder0_0009.stat.hex"));
}

TEST_F(TraceCallBack, ThePrintFlagMarksTheFirstAndLastCore)
{
	// Mode 0 traces no picture, so the marks depend on the print flag alone.
	AL_Encoder_SetTraceMode(&enc, 0, -1, 1);
	struct Row {
		int32_t stage;
		int32_t core;
		const char *printed;
	} rows[] = {
	        {kStageLaunch, 0, "start_frame,"},
	        {kStageLaunch, 1, ""},
	        {kStageMidStep, 1, ""},
	        {kStageEnd, 0, ""},
	        {kStageEnd, 1, "end_frame,"},
	        {kStageJpegLaunch, 0, "start_frame,"},
	        {kStageJpegEnd, 0, "end_frame,"},
	};
	// With two cores, core 1 is the last: stage 7 prints for core 1 and not for core 0, while the
	// JPEG end prints on core 0.
	for (const Row &r : rows)
		EXPECT_EQ(printed_by([&] { call(1, r.stage, r.core, 2); }), r.printed)
		        << r.stage << " " << r.core;
	AL_Encoder_SetTraceMode(&enc, 0, -1, 0);
	EXPECT_EQ(printed_by([&] { call(1, kStageLaunch); }), "");
}

TEST_F(TraceCallBack, TheFolderTextIsCopied)
{
	std::string text = folder;
	AL_Encoder_SetTraceFolder(&enc, text.c_str(), "p_");
	// Overwriting at the same length reuses the string's storage, so a kept pointer would now name
	// a folder of z's and the expected file would not turn up.
	text.assign(text.size(), 'z');
	AL_Encoder_SetTraceMode(&enc, AL_TRACE_MODE_ALL, -1, 0);
	picture(1);
	EXPECT_TRUE(traced("p_Encoder0_0001.cmd.hex"));
}

TEST_F(TraceCallBack, LongAndUnwritableFoldersPrintAndGoOn)
{
	AL_Encoder_SetTraceMode(&enc, AL_TRACE_MODE_ALL, -1, 0);
	std::string longFolder(600, 'f');
	AL_Encoder_SetTraceFolder(&enc, longFolder.c_str(), nullptr);
	std::string printed = printed_by([&] { picture(1); });
	// The count matches 600 folder characters plus the nine of "/Encoder0", without frame number
	// or extension.
	EXPECT_NE(printed.find("\nTrace path too long (609 characters), trace skipped\n"),
	          std::string::npos);
	AL_Encoder_SetTraceFolder(&enc, "/nonexistent-dir", nullptr);
	printed = printed_by([&] { picture(1); });
	EXPECT_NE(printed.find("\nCouldn't open /nonexistent-dir/Encoder0_0001.cmd.hex"),
	          std::string::npos);
	// The same settings must trace again once the folder is good, so neither failure may leave
	// tracing off.
	AL_Encoder_SetTraceFolder(&enc, folder.c_str(), nullptr);
	picture(2);
	EXPECT_TRUE(traced("Encoder0_0002.cmd.hex"));
}

TEST_F(TraceCallBack, ATraceModeSwitchesBufferClearingOn)
{
	uint8_t bytes[4] = {1, 2, 3, 4};
	// Setting the mode is enough, with no picture run. AL_CleanupMemory is given no encoder, so
	// the switch it obeys lies outside enc and ctx.
	AL_Encoder_SetTraceMode(&enc, AL_TRACE_MODE_ONE, 0, 0);
	AL_CleanupMemory(bytes, sizeof bytes);
	EXPECT_EQ(bytes[0] | bytes[1] | bytes[2] | bytes[3], 0);
}

} // namespace
