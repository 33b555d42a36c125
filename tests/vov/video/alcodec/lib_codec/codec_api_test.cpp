#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "src/vov/video/alcodec/lib_codec/codec_object.h"
#include "tests/support/capture.h"
#include "tests/support/child_deadline.h"
#include "tests/vov/video/alcodec/lib_codec/unbound_pool_output.h"
#include "tests/vov/video/alcodec/support/codec_rig.h"

namespace alcodec_test {
namespace {

using namespace std::chrono_literals;
using zercam::test::Output;
using zercam::test::output_of;
using zercam::test::printed_by;
using zercam::test::written_to_stderr_by;

constexpr uint32_t kHevc = 0x1000001;
constexpr uint32_t kAvcHigh = 100;

// A JPEG channel's parameters that take VIDEO's stream manager and encoder context.
AL_CodecParam sharing_jpeg_param(const AL_CodecParam &video)
{
	AL_CodecParam jpeg = small_param(AL_PROFILE_JPEG, 320, 240);
	jpeg.uChnNum = 1;
	jpeg.bJpegShare = 1;
	jpeg.pStreamMngrCtx = video.pStreamMngrCtx;
	jpeg.pEncCtx = video.pEncCtx;
	return jpeg;
}

class CodecApiTest : public testing::Test {
protected:
	void SetUp() override { ASSERT_EQ(AL_Codec_Create(), 0); }
	void TearDown() override { AL_Codec_Destroy(); }

	AL_CodecEncode *create(AL_CodecParam param)
	{
		AL_CodecEncode *handle = nullptr;
		EXPECT_EQ(AL_Codec_Encode_Create(&handle, &param), 0);
		return handle;
	}

	CodecDevice device_;
};

// Reads pairs until the queues end, checking each stream's tags against its frame.
struct Reader {
	Reader(AL_CodecEncode *handle, SourceFrames &frames)
	        : thread([this, handle, &frames] {
		          TBuffer *stream = nullptr;
		          TBuffer *source = nullptr;
		          while (AL_Codec_Encode_GetStream(handle, &stream, &source) == 0) {
			          auto *frame = static_cast<AL_CodecFrame *>(source->pChunkUser[0]);
			          int index = frames.index_of(frame);
			          order.push_back(index);
			          for (uint32_t crc : stream_tag_crcs(stream))
				          crc_ok = crc_ok && crc == frames.crc(index);
			          tags += stream_tag_crcs(stream).size();
			          AL_Codec_Encode_ReleaseStream(handle, stream, source);
			          std::lock_guard lock(mutex);
			          pairs++;
			          taken.notify_all();
		          }
	          })
	{}

	// A frame's release callback runs before its pair is queued: the queues may only be ended
	// once the reader has the pairs (the deadline only guards against a hang).
	bool wait_pairs(size_t count)
	{
		std::unique_lock lock(mutex);
		return taken.wait_for(lock, std::chrono::seconds(60),
		                      [&] { return pairs >= count; });
	}

	std::vector<int> order;
	bool crc_ok = true;
	size_t tags = 0;
	std::mutex mutex;
	std::condition_variable taken;
	size_t pairs = 0;
	std::thread thread;
};

TEST_F(CodecApiTest, HundredFramesComeBackOnceInOrderWithTheirStreams)
{
	constexpr int kFrames = 100;
	FrameLog log;
	SourceFrames frames(kFrames, 320, 240, log);
	for (uint32_t profile : {kHevc, kAvcHigh}) {
		SCOPED_TRACE(profile);
		AL_CodecEncode *handle = create(small_param(profile, 320, 240));
		ASSERT_NE(handle, nullptr);
		size_t before = log.events().size();
		Reader reader(handle, frames);
		for (int i = 0; i < kFrames; i++)
			ASSERT_EQ(AL_Codec_Encode_Process(handle, frames.frame(i)), 0);
		ASSERT_EQ(AL_Codec_Encode_Process(handle, nullptr), 0);
		ASSERT_TRUE(log.wait_count(before + 3 * kFrames));
		ASSERT_TRUE(reader.wait_pairs(kFrames));
		// After the flush a frame is refused, with the encoder's reason (command not
		// allowed), and none of its callbacks runs.
		EXPECT_THAT(written_to_stderr_by([&] {
			            EXPECT_EQ(AL_Codec_Encode_Process(handle, frames.frame(0)), -1);
		            }),
		            testing::HasSubstr("encoder refused the frame (145)"));
		EXPECT_EQ(AL_Codec_Encode_Commit_FilledFifo(handle), 0);
		reader.thread.join();
		AL_Codec_Encode_Destroy(handle);
		std::vector<int> expected(kFrames);
		for (int i = 0; i < kFrames; i++)
			expected[size_t(i)] = i;
		EXPECT_EQ(reader.order, expected);
		EXPECT_TRUE(reader.crc_ok);
		EXPECT_GE(reader.tags, size_t(kFrames));
		std::vector<std::string> events = log.events();
		std::vector<std::string> mine(events.begin() + long(before), events.end());
		int lines = profile == kHevc ? 64 : 32;
		std::vector<std::string> want;
		for (int i = 0; i < kFrames; i++) {
			want.push_back("wait " + std::to_string(i) + " " + std::to_string(lines));
			want.push_back("submitted " + std::to_string(i));
			want.push_back("release " + std::to_string(i) + " 1");
		}
		EXPECT_EQ(mine, want);
	}
}

// With sub-frame latency each slice comes back as a pair of its own that holds its own reference
// to the frame's source: more frames than the source pool holds come back, each slice once, and
// a source reference given back once too often or never would stop them.
TEST_F(CodecApiTest, EachSliceOfALowLatencyFrameComesBackAsAPairOfItsOwn)
{
	constexpr int kFrames = 12;
	constexpr int kSlices = 3;
	FrameLog log;
	SourceFrames frames(kFrames, 320, 240, log);
	for (uint32_t profile : {kHevc, kAvcHigh}) {
		SCOPED_TRACE(profile);
		AL_CodecParam param = small_param(profile, 320, 240);
		TEncChanParam &ch = param.tEncSettings.tChParam[0];
		ch.bSubframeLatency = 1;
		ch.uNumSlices = kSlices;
		AL_CodecEncode *handle = create(param);
		ASSERT_NE(handle, nullptr);
		Reader reader(handle, frames);
		for (int i = 0; i < kFrames; i++)
			ASSERT_EQ(AL_Codec_Encode_Process(handle, frames.frame(i)), 0);
		ASSERT_EQ(AL_Codec_Encode_Process(handle, nullptr), 0);
		ASSERT_TRUE(reader.wait_pairs(size_t(kFrames) * kSlices));
		EXPECT_EQ(AL_Codec_Encode_Commit_FilledFifo(handle), 0);
		reader.thread.join();
		AL_Codec_Encode_Destroy(handle);
		std::vector<int> expected;
		for (int i = 0; i < kFrames; i++)
			expected.insert(expected.end(), kSlices, i);
		EXPECT_EQ(reader.order, expected);
		EXPECT_TRUE(reader.crc_ok);
		EXPECT_EQ(reader.tags, size_t(kFrames) * kSlices) << "one slice per stream";
	}
}

} // namespace
} // namespace alcodec_test

namespace alcodec_test {
namespace {

std::string created_stderr(AL_CodecParam param, int *result)
{
	AL_CodecEncode *handle = nullptr;
	std::string text =
	        written_to_stderr_by([&] { *result = AL_Codec_Encode_Create(&handle, &param); });
	if (*result == 0)
		AL_Codec_Encode_Destroy(handle);
	return text;
}

TEST_F(CodecApiTest, ASecondCreateKeepsTheCodec)
{
	AL_Codec *first = g_pCodec;
	EXPECT_EQ(AL_Codec_Create(), 0);
	EXPECT_EQ(g_pCodec, first);
}

// Each refused block prints its step's line, then the common one.
TEST_F(CodecApiTest, BlocksOutsideTheAcceptedValuesAreRefused)
{
	struct Row {
		const char *name;
		int width;
		int height;
		void (*tweak)(AL_CodecParam &);
		const char *line;
	};
	auto none = [](AL_CodecParam &) {};
	// clang-format off
	const Row rows[] = {
	        {"too wide", 2608, 240, none, "invalid resolution(2608x240) to encode\n"},
	        {"too narrow", 8, 240, none, "invalid resolution(8x240) to encode\n"},
	        {"odd width", 328, 240, none, "invalid resolution(328x240) to encode\n"},
	        {"too high", 320, 4097, none, "invalid resolution(320x4097) to encode\n"},
	        {"profile", 320, 240,
	         [](AL_CodecParam &p) { p.tEncSettings.tChParam[0].eProfile = 0x2000001; },
	         "invalid profile(0x2000001), only support avc baseline, avc main, avc high, hevc "
	         "high, jpeg\n"},
	        {"format", 320, 240, [](AL_CodecParam &p) { p.tEncSettings.tChParam[0].ePicFormat = 0x18A; }, "invalid ePicFormat(0x18a) to encode\n"},
	        {"reconstructed pictures", 320, 240, [](AL_CodecParam &p) { p.tEncSettings.tChParam[0].eEncOptions |= 0x40; }, "invalid eEncOptions(0x40040): no reconstructed pictures\n"},
	        {"two layers", 320, 240, [](AL_CodecParam &p) { p.tEncSettings.NumLayer = 2; }, ""},
	        {"no view", 320, 240, [](AL_CodecParam &p) { p.tEncSettings.NumView = 0; }, ""},
	};
	// clang-format on
	for (const Row &row : rows) {
		SCOPED_TRACE(row.name);
		AL_CodecParam param = small_param(kHevc, row.width, row.height);
		row.tweak(param);
		int result = 0;
		std::string text = created_stderr(param, &result);
		EXPECT_EQ(result, -1);
		EXPECT_EQ(text, std::string(row.line) + "ValidateParam failed\n");
	}
	EXPECT_EQ(g_pCodec->iNumEncodes, 0);
}

// The largest picture passes the checks; at 25 frames a second it needs more than one core.
TEST_F(CodecApiTest, TheLargestPictureFitsOneCoreAtTwentyFrames)
{
	AL_CodecParam param = small_param(kHevc, 2592, 4096);
	param.tEncSettings.tChParam[0].tRCParam.uFrameRate = 20;
	int result = -1;
	created_stderr(param, &result);
	EXPECT_EQ(result, 0);
	param.tEncSettings.tChParam[0].tRCParam.uFrameRate = 25;
	std::string text = created_stderr(param, &result);
	EXPECT_EQ(result, -1);
	EXPECT_THAT(text, testing::HasSubstr("AL_Encoder_Create failed, errorCode=8e:"));
}

// With the marker the block is dumped as the encoder gets it: levels and tiers clamped.
TEST_F(CodecApiTest, LevelAndTierClampsShowInTheDump)
{
	std::string marker = CodecDevice::root() + "/tmp/dumpEncParam";
	std::FILE *file = std::fopen(marker.c_str(), "w");
	ASSERT_NE(file, nullptr);
	std::fclose(file);
	struct Row {
		uint32_t profile;
		uint8_t level;
		uint8_t tier;
		const char *dump;
	};
	// Levels below the picture's need are raised by the coherency check after the clamp.
	const Row rows[] = {{kAvcHigh, 60, 0, "uLevel=51\n"},
	                    {kHevc, 60, 3, "uLevel=50\nuTier=1\n"}};
	for (const Row &row : rows) {
		AL_CodecParam param = small_param(row.profile, 320, 240);
		param.tEncSettings.tChParam[0].uLevel = row.level;
		param.tEncSettings.tChParam[0].uTier = row.tier;
		int result = -1;
		std::string lines;
		std::string dump = printed_by([&] { lines = created_stderr(param, &result); });
		EXPECT_EQ(result, 0);
		EXPECT_THAT((Output{.out = "", .err = lines}), unbound_pool_output(0));
		EXPECT_NE(dump.find(row.dump), std::string::npos) << row.dump;
		EXPECT_NE(dump.find("AL_Dump_TEncSettings"), std::string::npos);
	}
	std::remove(marker.c_str());
}

TEST_F(CodecApiTest, ASeventhChannelFailsAndTheSixKeepEncoding)
{
	FrameLog log;
	SourceFrames frames(6, 192, 128, log);
	std::vector<AL_CodecEncode *> handles;
	for (int i = 0; i < 6; i++)
		handles.push_back(create(small_param(i % 2 ? kAvcHigh : kHevc, 192, 128)));
	AL_CodecParam param = small_param(kHevc, 192, 128);
	int result = 0;
	std::string text = created_stderr(param, &result);
	EXPECT_EQ(result, -1);
	EXPECT_THAT(text, testing::HasSubstr("AL_Codec_Encode_Register failed\n"));
	for (int i = 0; i < 6; i++) {
		ASSERT_EQ(AL_Codec_Encode_Process(handles[size_t(i)], frames.frame(i)), 0);
		TBuffer *stream = nullptr;
		TBuffer *source = nullptr;
		ASSERT_EQ(AL_Codec_Encode_GetStream(handles[size_t(i)], &stream, &source), 0);
		EXPECT_EQ(source->pChunkUser[0], frames.frame(i));
		EXPECT_THAT(stream_tag_crcs(stream), testing::Contains(frames.crc(i)));
		AL_Codec_Encode_ReleaseStream(handles[size_t(i)], stream, source);
	}
	for (AL_CodecEncode *handle : handles)
		AL_Codec_Encode_Destroy(handle);
	EXPECT_EQ(g_pCodec->iNumEncodes, 0);
}

// Pairs nobody read are given back by the destruction; every frame is released once. With fewer
// stream buffers than frames the encoder still needs the queued ones for the pictures behind
// them: the destruction ends only by giving them back to it while it waits for the flush. A
// source pool holds one buffer more than the stream pool, so one stream buffer takes two frames
// before a third would wait for a reader. A reader that stopped at the commit leaves the same.
TEST_F(CodecApiTest, DestroyWithQueuedPairsGivesThemBack)
{
	struct Row {
		const char *name;
		int32_t stream_buffers;
		int frames;
		bool committed;
	};
	const Row rows[] = {
	        {"one per frame", 3, 3, false},         {"two for three", 2, 3, false},
	        {"one for two", 1, 2, false},           {"two for three, committed", 2, 3, true},
	        {"one for two, committed", 1, 2, true},
	};
	for (const Row &row : rows) {
		SCOPED_TRACE(row.name);
		zercam::test::expect_child_succeeds_within(60s, [&] {
			FrameLog log;
			SourceFrames frames(row.frames, 192, 128, log);
			AL_CodecParam param = small_param(kHevc, 192, 128);
			param.iNumBuf = row.stream_buffers;
			AL_CodecEncode *handle = create(param);
			for (int i = 0; i < row.frames; i++)
				if (AL_Codec_Encode_Process(handle, frames.frame(i)) != 0)
					return zercam::test::holds(false, "a frame was refused");
			if (row.committed)
				AL_Codec_Encode_Commit_FilledFifo(handle);
			AL_Codec_Encode_Destroy(handle);
			std::vector<std::string> events = log.events();
			auto released = std::count_if(
			        events.begin(), events.end(),
			        [](const std::string &e) { return e.rfind("release", 0) == 0; });
			AL_Codec_Destroy();
			return zercam::test::holds(released == row.frames,
			                           "a frame was not released once");
		});
	}
}

// A scheduler that takes pictures but refuses every end of stream, as one with no request left.
const TSchedulerVtable *g_taking_scheduler;
bool refuse_end_of_stream(TScheduler *scheduler, void *channel, const TEncFrameInfo *info,
                          const TEncRequestInfo *request, const TSrcBufAddrs *addrs)
{
	return info && g_taking_scheduler->EncodeOneFrame(scheduler, channel, info, request, addrs);
}

// The end of the stream comes only for a flush the scheduler took: the destruction waits for it
// then, whoever asked, and otherwise ends at once with a line, the encoder's destruction ending
// the pictures still in it. Two frames on one stream buffer and no reader: the second picture
// cannot finish before the destruction.
TEST_F(CodecApiTest, DestroyEndsWhateverTheSchedulerDidWithTheFlush)
{
	struct Row {
		const char *name;
		bool caller_flushes;
		bool scheduler_refuses;
		bool drop_line;
	};
	const Row rows[] = {
	        {"its own flush refused", false, true, true},
	        {"the caller's flush refused first", true, true, true},
	        {"the caller's flush taken first", true, false, false},
	};
	for (const Row &row : rows) {
		SCOPED_TRACE(row.name);
		zercam::test::expect_child_succeeds_within(60s, [&] {
			constexpr int kFrames = 2;
			FrameLog log;
			SourceFrames frames(kFrames, 192, 128, log);
			AL_CodecParam param = small_param(kHevc, 192, 128);
			param.iNumBuf = 1;
			AL_CodecEncode *handle = create(param);
			g_taking_scheduler = g_pCodec->pScheduler->vtable;
			TSchedulerVtable refusing = *g_taking_scheduler;
			refusing.EncodeOneFrame = refuse_end_of_stream;
			if (row.scheduler_refuses)
				g_pCodec->pScheduler->vtable = &refusing;
			for (int i = 0; i < kFrames; i++)
				if (AL_Codec_Encode_Process(handle, frames.frame(i)) != 0)
					return zercam::test::holds(false, "a frame was refused");
			if (row.caller_flushes)
				AL_Codec_Encode_Process(handle, nullptr);
			std::string err =
			        written_to_stderr_by([&] { AL_Codec_Encode_Destroy(handle); });
			std::vector<std::string> events = log.events();
			auto released = std::count_if(
			        events.begin(), events.end(),
			        [](const std::string &e) { return e.rfind("release", 0) == 0; });
			bool said =
			        err.find("AL_Codec_Encode_Destroy: the encoder took no flush, "
			                 "pictures still in it are dropped\n") != std::string::npos;
			AL_Codec_Destroy();
			return zercam::test::holds(released == kFrames,
			                           "a frame was not released once") &&
			       zercam::test::holds(said == row.drop_line,
			                           "the drop line was wrong");
		});
	}
}

// A reader's commit that falls between the two queue calls of a pair finds the source without
// its stream: the call fails handing out neither, and the source is back in its pool, which the
// destruction (asserting that no buffer is still held) shows.
TEST_F(CodecApiTest, ACommitBetweenThePairsQueuesLeavesEverySourceInItsPool)
{
	zercam::test::expect_child_succeeds_within(60s, [&] {
		FrameLog log;
		SourceFrames frames(1, 192, 128, log);
		AL_CodecEncode *handle = create(small_param(kHevc, 192, 128));
		static struct {
			int result;
			TBuffer *stream;
			TBuffer *source;
		} got;
		got = {0, nullptr, nullptr};
		handle->m_pfnBetweenQueues = [](AL_CodecEncode *channel) {
			AL_Codec_Encode_Commit_FilledFifo(channel);
			got.result = AL_Codec_Encode_GetStream(channel, &got.stream, &got.source);
		};
		if (AL_Codec_Encode_Process(handle, frames.frame(0)) != 0)
			return zercam::test::holds(false, "the frame was refused");
		AL_Codec_Encode_Destroy(handle);
		AL_Codec_Destroy();
		return zercam::test::holds(got.result == -1, "GetStream did not fail") &&
		       zercam::test::holds(!got.stream && !got.source,
		                           "half a pair was handed out") &&
		       zercam::test::holds(log.events().size() == 3, "the frame did not end once");
	});
}

TEST_F(CodecApiTest, CommitWakesAReaderOfEmptyQueues)
{
	AL_CodecEncode *handle = create(small_param(kHevc, 192, 128));
	int got = 0;
	std::thread reader([&] {
		TBuffer *stream = nullptr;
		TBuffer *source = nullptr;
		got = AL_Codec_Encode_GetStream(handle, &stream, &source);
	});
	EXPECT_EQ(AL_Codec_Encode_Commit_FilledFifo(handle), 0);
	reader.join();
	EXPECT_EQ(got, -1);
	AL_Codec_Encode_Destroy(handle);
}

// A frame the channel cannot take is refused with a line, its buffer given back, and no
// callback of it runs.
TEST_F(CodecApiTest, FramesTheChannelCannotTakeAreRefused)
{
	FrameLog log;
	SourceFrames frames(1, 192, 128, log);
	AL_CodecParam param = small_param(kHevc, 192, 128);
	AL_CodecEncode *handle = create(param);
	uint32_t count = 0;
	int32_t size = 0;
	AL_Codec_Encode_GetSrcFrameCntAndSize(handle, &count, &size);
	struct Row {
		const char *name;
		int32_t pixfmt;
		int32_t size;
		const char *line;
	};
	const Row rows[] = {
	        {"format", 0x3231564d, int32_t(frames.bytes()), "pixfmt"},
	        {"short", 0x3231564e, int32_t(192 * 128 + 192 * 64 - 1), "frame smaller"},
	        {"negative", 0x3231564e, -1, "frame smaller"},
	};
	for (const Row &row : rows) {
		SCOPED_TRACE(row.name);
		// More refusals than source buffers: each refused frame's buffer came back.
		for (uint32_t k = 0; k < count + 1; k++) {
			frames.frame(0)->frame.info.pixfmt = row.pixfmt;
			frames.set_size(0, row.size);
			EXPECT_THAT(
			        written_to_stderr_by([&] {
				        EXPECT_EQ(AL_Codec_Encode_Process(handle, frames.frame(0)),
				                  -1);
			        }),
			        testing::HasSubstr(row.line));
		}
	}
	EXPECT_THAT(log.events(), testing::IsEmpty());
	frames.frame(0)->frame.info.pixfmt = 0x3231564e;
	frames.set_size(0, int32_t(192 * 128 + 192 * 64));
	EXPECT_EQ(AL_Codec_Encode_Process(handle, frames.frame(0)), 0);
	TBuffer *stream = nullptr;
	TBuffer *source = nullptr;
	ASSERT_EQ(AL_Codec_Encode_GetStream(handle, &stream, &source), 0);
	AL_Codec_Encode_ReleaseStream(handle, stream, source);
	AL_Codec_Encode_Destroy(handle);
}

} // namespace
} // namespace alcodec_test

namespace alcodec_test {
namespace {

// The copy follows the encoder: a refused change leaves it, an accepted one lands in it.
TEST_F(CodecApiTest, SettersKeepTheCopyInStepWithTheEncoder)
{
	AL_CodecEncode *handle = nullptr;
	AL_CodecParam param = small_param(kHevc, 192, 128);
	int created = -1;
	EXPECT_THAT(output_of([&] { created = AL_Codec_Encode_Create(&handle, &param); }),
	            unbound_pool_output(0));
	ASSERT_EQ(created, 0);
	auto rate = [&] {
		return AL_Codec_Encode_GetParamCopy(handle).tEncSettings.tChParam[0].tRCParam;
	};
	EXPECT_EQ(written_to_stderr_by([&] {
		          EXPECT_EQ(AL_Codec_Encode_SetFrameRate(handle, 0, 1000), -1);
		          EXPECT_EQ(AL_Codec_Encode_SetFrameRate(handle, 26, 1000), -1);
	          }),
	          "Encoder_SetFrameRate failed, uFrameRate=0, uClkRatio=1000\n"
	          "Encoder_SetFrameRate failed, uFrameRate=26, uClkRatio=1000\n");
	EXPECT_EQ(rate().uFrameRate, 25);
	const TRCParam before = rate();
	EXPECT_EQ(written_to_stderr_by(
	                  [&] { EXPECT_EQ(AL_Codec_Encode_SetBitRate(handle, 0, 0), -1); }),
	          "Encoder_SetBitRate failed\n");
	EXPECT_EQ(rate().uTargetBitRate, before.uTargetBitRate);
	EXPECT_EQ(rate().uMaxBitRate, before.uMaxBitRate);
	TRCParam encoder_rate{};
	AL_Codec_Encode_GetRcParam(handle, &encoder_rate);
	EXPECT_EQ(encoder_rate.uTargetBitRate, before.uTargetBitRate);
	EXPECT_EQ(AL_Codec_Encode_SetFrameRate(handle, 20, 1001), 0);
	uint16_t frame_rate = 0;
	uint16_t clock_ratio = 0;
	AL_Codec_Encode_GetFrameRate(handle, &frame_rate, &clock_ratio);
	EXPECT_EQ(frame_rate, 20);
	EXPECT_EQ(rate().uFrameRate, 20);
	EXPECT_EQ(rate().uClkRatio, 1001);
	AL_Codec_Encode_Destroy(handle);
}

} // namespace
} // namespace alcodec_test

namespace alcodec_test {
namespace {

// With the marker a change prints the new rate-control and GOP blocks between two banners.
TEST_F(CodecApiTest, TheChangeMarkerPrintsBannersAroundTheNewBlocks)
{
	std::string marker = CodecDevice::root() + "/tmp/NewEncParam";
	std::FILE *file = std::fopen(marker.c_str(), "w");
	ASSERT_NE(file, nullptr);
	std::fclose(file);
	AL_CodecEncode *handle = create(small_param(kHevc, 320, 240));
	ASSERT_NE(handle, nullptr);
	Output printed = output_of([&] { AL_Codec_Encode_SetBitRate(handle, 1000000, 1000000); });
	const std::string &dump = printed.out;
	const std::string &banners = printed.err;
	std::remove(marker.c_str());
	AL_Codec_Encode_Destroy(handle);
	const char *start = "############AL_Dump_TRCGopParam start wxh=320x240, profile=0x1000001"
	                    "############\n";
	const char *end = "############AL_Dump_TRCGopParam end wxh=320x240, profile=0x1000001"
	                  "############\n";
	EXPECT_THAT(banners, testing::HasSubstr(start));
	EXPECT_THAT(banners, testing::HasSubstr(end));
	EXPECT_LT(banners.find(start), banners.find(end));
	EXPECT_FALSE(dump.empty());
}

// A JPEG channel created with the sharing flag takes a video channel's stream manager and
// encoder context, and still codes its own pictures.
TEST_F(CodecApiTest, AJpegChannelSharesAVideoChannelsStreamManager)
{
	FrameLog log;
	SourceFrames frames(1, 320, 240, log);
	AL_CodecParam video = small_param(kHevc, 320, 240);
	AL_CodecEncode *first = nullptr;
	ASSERT_EQ(AL_Codec_Encode_Create(&first, &video), 0);
	ASSERT_NE(video.pStreamMngrCtx, 0u);
	ASSERT_NE(video.pEncCtx, 0u);
	AL_CodecParam jpeg = sharing_jpeg_param(video);
	AL_CodecEncode *second = nullptr;
	int created = -1;
	std::string said = printed_by([&] { created = AL_Codec_Encode_Create(&second, &jpeg); });
	ASSERT_EQ(created, 0);
	EXPECT_EQ(said, "set jpeg streamMngCtx suceess\n");
	ASSERT_EQ(AL_Codec_Encode_Process(second, frames.frame(0)), 0);
	TBuffer *stream = nullptr;
	TBuffer *source = nullptr;
	ASSERT_EQ(AL_Codec_Encode_GetStream(second, &stream, &source), 0);
	const uint8_t *data = AL_Buffer_GetData(stream);
	auto *meta = reinterpret_cast<TStreamMetaData *>(
	        AL_Buffer_GetMetaData(stream, AL_META_TYPE_STREAM));
	ASSERT_NE(meta, nullptr);
	ASSERT_GT(meta->uNumSection, 0);
	const TStreamSection &first_section = meta->pSections[0];
	ASSERT_GE(first_section.uLength, 2u);
	EXPECT_EQ(data[first_section.uOffset], 0xFF);
	EXPECT_EQ(data[first_section.uOffset + 1], 0xD8);
	AL_Codec_Encode_ReleaseStream(second, stream, source);
	AL_Codec_Encode_Destroy(second);
	AL_Codec_Encode_Destroy(first);
}

// The JPEG channel writes into the video channel's stream buffers and hands each back into that
// channel's ring: a buffer it gave back still has the video channel's room for headers, so the
// video pictures coded in it after the snapshot come out whole.
TEST_F(CodecApiTest, AStreamBufferTheJpegChannelGivesBackStillTakesVideoPictures)
{
	constexpr int kVideoFrames = 4;
	FrameLog log;
	SourceFrames frames(kVideoFrames + 1, 320, 240, log);
	AL_CodecParam video = small_param(kAvcHigh, 320, 240);
	AL_CodecEncode *first = nullptr;
	ASSERT_EQ(AL_Codec_Encode_Create(&first, &video), 0);
	AL_CodecParam jpeg = sharing_jpeg_param(video);
	AL_CodecEncode *second = nullptr;
	EXPECT_EQ(printed_by([&] { second = create(jpeg); }), "set jpeg streamMngCtx suceess\n");
	ASSERT_NE(second, nullptr);
	// Each stream's sections and the bytes they span.
	auto coded = [](TBuffer *stream) {
		auto *meta = reinterpret_cast<TStreamMetaData *>(
		        AL_Buffer_GetMetaData(stream, AL_META_TYPE_STREAM));
		uint64_t bytes = 0;
		for (uint16_t i = 0; meta && i < meta->uNumSection; i++)
			bytes += meta->pSections[i].uLength;
		return std::make_pair(meta ? int(meta->uNumSection) : 0, bytes);
	};
	TBuffer *stream = nullptr;
	TBuffer *source = nullptr;
	ASSERT_EQ(AL_Codec_Encode_Process(second, frames.frame(kVideoFrames)), 0);
	ASSERT_EQ(AL_Codec_Encode_GetStream(second, &stream, &source), 0);
	EXPECT_GT(coded(stream).second, 0u) << "the JPEG picture";
	AL_Codec_Encode_ReleaseStream(second, stream, source);
	for (int i = 0; i < kVideoFrames; i++) {
		SCOPED_TRACE(testing::Message() << "video frame " << i);
		ASSERT_EQ(AL_Codec_Encode_Process(first, frames.frame(i)), 0);
		ASSERT_EQ(AL_Codec_Encode_GetStream(first, &stream, &source), 0);
		const auto [sections, bytes] = coded(stream);
		EXPECT_GT(sections, 0);
		EXPECT_GT(bytes, 0u);
		AL_Codec_Encode_ReleaseStream(first, stream, source);
	}
	AL_Codec_Encode_Destroy(second);
	AL_Codec_Encode_Destroy(first);
}

} // namespace
} // namespace alcodec_test
