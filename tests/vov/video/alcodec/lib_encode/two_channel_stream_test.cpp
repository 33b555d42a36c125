// An HEVC channel and a JPEG channel of one codec on the simulated encoder's mosaic core: each is
// fed by a thread of its own and read by another, so the encoder core's worker and the JPEG core's
// run at once. Each channel's stream is byte for byte the one it makes alone, and decoders read
// both.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "src/vov/video/alcodec/lib_codec/codec_object.h"
#include "tests/vov/video/alcodec/lib_encode/library_stream_rig.h"
#include "tests/vov/video/alcodec/support/codec_rig.h"
#include "tests/vov/video/alcodec/support/tool_run.h"

namespace alcodec_test {
namespace {

constexpr int kWidth = 192;
constexpr int kHeight = 128;
constexpr int kFrames = 6;
constexpr int kTwoChannelStreamHevcCodec = 1;

// A channel's pictures, each stream's sections gathered, in the order the channel gave them.
using Pictures = std::vector<std::vector<uint8_t>>;

// Feeds KFRAMES frames to a channel from one thread and reads its streams from another.
class Feed {
public:
	Feed(AL_CodecEncode *handle, SourceFrames &frames)
	        : handle_(handle), reader_([this] { read(); }), feeder_([this, &frames] {
		          for (int i = 0; i < kFrames; i++)
			          fed_ok_ = fed_ok_ &&
			                    AL_Codec_Encode_Process(handle_, frames.frame(i)) == 0;
		          fed_ok_ = fed_ok_ && AL_Codec_Encode_Process(handle_, nullptr) == 0;
	          })
	{}

	// Waits for every picture, ends the queues and joins both threads.
	Pictures finish()
	{
		feeder_.join();
		{
			std::unique_lock lock(mutex_);
			EXPECT_TRUE(taken_.wait_for(lock, std::chrono::seconds(60), [&] {
				return pictures_.size() >= size_t(kFrames);
			})) << "pictures never came back";
		}
		EXPECT_EQ(AL_Codec_Encode_Commit_FilledFifo(handle_), 0);
		reader_.join();
		EXPECT_TRUE(fed_ok_) << "a frame was refused";
		std::lock_guard lock(mutex_);
		return pictures_;
	}

private:
	void read()
	{
		TBuffer *stream = nullptr;
		TBuffer *source = nullptr;
		while (AL_Codec_Encode_GetStream(handle_, &stream, &source) == 0) {
			std::vector<uint8_t> bytes = gather({stream});
			AL_Codec_Encode_ReleaseStream(handle_, stream, source);
			std::lock_guard lock(mutex_);
			pictures_.push_back(std::move(bytes));
			taken_.notify_all();
		}
	}

	AL_CodecEncode *handle_;
	std::mutex mutex_;
	std::condition_variable taken_;
	Pictures pictures_;
	bool fed_ok_ = true;
	std::thread reader_;
	std::thread feeder_;
};

struct Streams {
	Pictures hevc;
	Pictures jpeg;
};

// Codes the frames on the channels asked for, both at once when both are.
Streams code(bool hevc, bool jpeg)
{
	Streams streams;
	EXPECT_EQ(AL_Codec_Create(), 0);
	FrameLog hevc_log;
	FrameLog jpeg_log;
	SourceFrames hevc_frames(kFrames, kWidth, kHeight, hevc_log);
	SourceFrames jpeg_frames(kFrames, kWidth, kHeight, jpeg_log);
	AL_CodecParam hevc_param = small_param(kHevcMain, kWidth, kHeight);
	hevc_param.tEncSettings = channel(kHevcMain, kWidth, kHeight);
	AL_CodecParam jpeg_param = small_param(AL_PROFILE_JPEG, kWidth, kHeight);
	jpeg_param.uChnNum = 1;
	AL_CodecEncode *hevc_handle = nullptr;
	AL_CodecEncode *jpeg_handle = nullptr;
	if (hevc) {
		EXPECT_EQ(AL_Codec_Encode_Create(&hevc_handle, &hevc_param), 0);
	}
	if (jpeg) {
		EXPECT_EQ(AL_Codec_Encode_Create(&jpeg_handle, &jpeg_param), 0);
	}
	{
		std::optional<Feed> hevc_feed;
		std::optional<Feed> jpeg_feed;
		if (hevc_handle)
			hevc_feed.emplace(hevc_handle, hevc_frames);
		if (jpeg_handle)
			jpeg_feed.emplace(jpeg_handle, jpeg_frames);
		if (hevc_feed)
			streams.hevc = hevc_feed->finish();
		if (jpeg_feed)
			streams.jpeg = jpeg_feed->finish();
	}
	for (AL_CodecEncode *handle : {hevc_handle, jpeg_handle})
		if (handle)
			AL_Codec_Encode_Destroy(handle);
	AL_Codec_Destroy();
	return streams;
}

std::vector<uint8_t> joined(const Pictures &pictures)
{
	std::vector<uint8_t> bytes;
	for (const std::vector<uint8_t> &picture : pictures)
		bytes.insert(bytes.end(), picture.begin(), picture.end());
	return bytes;
}

TEST(TwoChannelStreamTest, HevcAndJpegCodeAtOnceAsEachAlone)
{
	CodecDevice device(mosaic_config());
	Streams alone{code(true, false).hevc, code(false, true).jpeg};
	Streams together = code(true, true);
	EXPECT_THAT(device.device().violations(), testing::IsEmpty());
	ASSERT_EQ(together.hevc.size(), size_t(kFrames));
	ASSERT_EQ(together.jpeg.size(), size_t(kFrames));
	EXPECT_TRUE(together.hevc == alone.hevc) << "the HEVC stream changed beside the JPEG one";
	EXPECT_TRUE(together.jpeg == alone.jpeg) << "a JPEG file changed beside the HEVC stream";

	Decoded decoded =
	        decode_ffmpeg(joined(together.hevc), kTwoChannelStreamHevcCodec, kWidth, kHeight);
	if (!decoded.ran)
		return;
	EXPECT_EQ(decoded.status, 0) << decoded.errors;
	EXPECT_EQ(decoded.errors, "");
	EXPECT_EQ(decoded.frames.size(), size_t(kFrames));
	for (size_t n = 0; n < together.jpeg.size(); n++) {
		SCOPED_TRACE(testing::Message() << "JPEG picture " << n);
		const std::vector<uint8_t> &file = together.jpeg[n];
		ASSERT_GE(file.size(), 4u);
		EXPECT_THAT(std::vector<uint8_t>(file.begin(), file.begin() + 2),
		            testing::ElementsAre(0xFF, 0xD8));
		ToolRun run = run_tool(
		        kFfmpeg, "-nostdin -v error -xerror -err_detect +explode -f jpeg_pipe -i",
		        file, "-f rawvideo -pix_fmt yuvj420p -");
		EXPECT_EQ(run.status, 0) << run.errors;
		EXPECT_EQ(run.errors, "");
		EXPECT_EQ(run.output.size(), size_t(kWidth * kHeight * 3 / 2));
	}
}

} // namespace
} // namespace alcodec_test
