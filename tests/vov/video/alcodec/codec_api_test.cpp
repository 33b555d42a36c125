/*
 * Runs the codec API end to end for two profiles, with the test thread feeding frames while a
 * Reader thread takes the finished streams and hands them back. Both use one handle, so the reader
 * must be joined before the handle is destroyed. The callbacks write to a shared log, which is
 * compared with the exact sequence expected for every frame.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <thread>

#include "src/vov/video/alcodec/lib_codec/codec_object.h"
#include "tests/vov/video/alcodec/codec_rig.h"

namespace alcodec_test {
namespace {

constexpr uint32_t kHevc = 0x1000001;
constexpr uint32_t kAvcHigh = 100;

class CodecApiTest : public testing::Test {
protected:
	void SetUp() override { ASSERT_EQ(AL_Codec_Create(), 0); }
	void TearDown() override { AL_Codec_Destroy(); }

	// EXPECT is used because ASSERT cannot return from a function with a result; the caller stops
	// on a null handle.
	AL_CodecEncode *create(AL_CodecParam param)
	{
		AL_CodecEncode *handle = nullptr;
		EXPECT_EQ(AL_Codec_Encode_Create(&handle, &param), 0);
		return handle;
	}

	// As a member it is built before SetUp and destroyed after TearDown, so it outlives the
	// library's use of it.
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
			          // A stream may carry several tags, so the test expects at least one per
			          // frame on average.
			          tags += stream_tag_crcs(stream).size();
			          AL_Codec_Encode_ReleaseStream(handle, stream, source);
		          }
	          })
	{
	}
	std::vector<int> order;
	bool crc_ok = true;
	size_t tags = 0;
	// Declared last because members are initialised in this order: the thread writes the fields
	// above as soon as it starts.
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
		// Each frame logs three events, so this waits for 300 more than the log held before this
		// profile.
		ASSERT_TRUE(log.wait_count(before + 3 * kFrames));
		// After the flush a frame is refused and none of its callbacks runs.
		testing::internal::CaptureStderr();
		EXPECT_EQ(AL_Codec_Encode_Process(handle, frames.frame(0)), -1);
		EXPECT_THAT(testing::internal::GetCapturedStderr(),
		            testing::HasSubstr("encoder refused the frame"));
		EXPECT_EQ(AL_Codec_Encode_Commit_FilledFifo(handle), 0);
		// Returns once GetStream gives non-zero; only then can the reader's results be read
		// without a race.
		reader.thread.join();
		AL_Codec_Encode_Destroy(handle);
		std::vector<int> expected(kFrames);
		for (int i = 0; i < kFrames; i++)
			expected[size_t(i)] = i;
		EXPECT_EQ(reader.order, expected);
		EXPECT_TRUE(reader.crc_ok);
		EXPECT_GE(reader.tags, size_t(kFrames));
		std::vector<std::string> events = log.events();
		// The log spans both profiles, so the earlier one's events are cut off.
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

} // namespace
} // namespace alcodec_test
