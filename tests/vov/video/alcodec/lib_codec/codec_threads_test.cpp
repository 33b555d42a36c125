#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "src/vov/video/alcodec/lib_codec/codec_object.h"
#include "tests/support/capture.h"
#include "tests/vov/video/alcodec/lib_codec/unbound_pool_output.h"
#include "tests/vov/video/alcodec/support/codec_rig.h"

namespace alcodec_test {
namespace {

using zercam::test::Output;
using zercam::test::output_of;

constexpr uint32_t kCodecThreadsHevc = 0x1000001;
constexpr int kCodecThreadsWidth = 192;
constexpr int kCodecThreadsHeight = 128;

// A feeder, a reader and a setter thread on one channel, the queues ended while they run, then
// the channel destroyed: the thread sanitizer watches every access.
TEST(CodecThreadsTest, ProcessReadersSettersAndCommitTogether)
{
	CodecDevice device;
	ASSERT_EQ(AL_Codec_Create(), 0);
	FrameLog log;
	constexpr int kFrames = 40;
	SourceFrames frames(kFrames, kCodecThreadsWidth, kCodecThreadsHeight, log);
	AL_CodecParam param =
	        small_param(kCodecThreadsHevc, kCodecThreadsWidth, kCodecThreadsHeight);
	param.iNumBuf = 2;
	AL_CodecEncode *handle = nullptr;
	ASSERT_EQ(AL_Codec_Encode_Create(&handle, &param), 0);
	std::atomic<int> read{0};
	std::thread reader([&] {
		TBuffer *stream = nullptr;
		TBuffer *source = nullptr;
		while (AL_Codec_Encode_GetStream(handle, &stream, &source) == 0) {
			read++;
			AL_Codec_Encode_ReleaseStream(handle, stream, source);
		}
	});
	std::atomic<bool> feeding{true};
	Output set;
	std::thread setter([&] {
		set = output_of([&] {
			for (int i = 0; feeding; i++) {
				AL_Codec_Encode_SetBitRate(handle, 500000 + i, 800000);
				AL_Codec_Encode_SetFrameRate(handle, uint16_t(15 + i % 20), 1000);
				AL_Codec_Encode_SetGopLength(handle, uint16_t(10 + i % 20));
				AL_Codec_Encode_RestartGop(handle);
				TRCParam rc;
				AL_Codec_Encode_GetRcParam(handle, &rc);
				AL_Codec_Encode_SetRcParam(handle, &rc);
			}
		});
	});
	for (int i = 0; i < kFrames; i++)
		ASSERT_EQ(AL_Codec_Encode_Process(handle, frames.frame(i)), 0);
	ASSERT_TRUE(log.wait_count(3 * kFrames));
	feeding = false;
	setter.join();
	// The first round's copy of the rate control gets its picture size held to the stream
	// buffer (the other threads' lines may come between).
	EXPECT_THAT(set.err, testing::HasSubstr("pRCParam->pMaxPictureSize[0]=0, "
	                                        "pCodecEncode->m_SrcBufPoolConfig.zBufSize * 8 / "
	                                        "1.2=1811626\n"));
	EXPECT_EQ(AL_Codec_Encode_Commit_FilledFifo(handle), 0);
	reader.join();
	AL_Codec_Encode_Destroy(handle);
	AL_Codec_Destroy();
	EXPECT_LE(read.load(), kFrames);
}

// The documented order, many times over: the codec, a channel, a picture, the queues ended, the
// channel and the codec destroyed. Nothing is left between rounds. A round makes and joins the
// board's interrupt thread, a few milliseconds under the sanitizers; a round with a channel costs
// ten times that (its pools), so one round in a hundred makes one.
TEST(CodecThreadsTest, CreateAndDestroyInTheDocumentedOrder)
{
	CodecDevice device;
	FrameLog log;
	SourceFrames frames(1, kCodecThreadsWidth, kCodecThreadsHeight, log);
	for (int round = 0; round < 1000; round++) {
		ASSERT_EQ(AL_Codec_Create(), 0);
		if (round % 100 == 0) {
			AL_CodecParam param = small_param(kCodecThreadsHevc, kCodecThreadsWidth,
			                                  kCodecThreadsHeight);
			AL_CodecEncode *handle = nullptr;
			int created = -1;
			EXPECT_THAT(output_of([&] {
				            created = AL_Codec_Encode_Create(&handle, &param);
			            }),
			            unbound_pool_output(0));
			ASSERT_EQ(created, 0);
			ASSERT_EQ(AL_Codec_Encode_Process(handle, frames.frame(0)), 0);
			TBuffer *stream = nullptr;
			TBuffer *source = nullptr;
			ASSERT_EQ(AL_Codec_Encode_GetStream(handle, &stream, &source), 0);
			AL_Codec_Encode_ReleaseStream(handle, stream, source);
			AL_Codec_Encode_Commit_FilledFifo(handle);
			AL_Codec_Encode_Destroy(handle);
		}
		AL_Codec_Destroy();
		ASSERT_EQ(g_pCodec, nullptr);
	}
}

} // namespace
} // namespace alcodec_test
