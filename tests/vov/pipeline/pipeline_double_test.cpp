// The road from the simulated sensor to the encoder channels' readers over the codec API's
// stand-in: each stream names its frame by its time stamp and carries the stand-in's digest of
// the picture it was handed, which must equal the reference picture of that frame.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <vector>

#include "tests/support/video/codec_double.h"
#include "tests/support/video/pipeline_rig.h"

namespace zercam::test::video {
namespace {

constexpr uint32_t kFrames = 50;
constexpr int64_t kPeriodUs = 40000;
// Of every 25 sensor frames, the 15 a 15/1 channel keeps.
constexpr std::array<uint32_t, 15> kKept{0, 2, 3, 5, 7, 8, 10, 12, 13, 15, 17, 18, 20, 22, 23};

bool kept(uint32_t seq)
{
	for (uint32_t position : kKept)
		if (seq % 25 == position)
			return true;
	return false;
}

class PipelineDoubleTest : public PipelineRig {
protected:
	// The emulated 32-bit build gets a small sensor, so the test stays quick there.
	PipelineDoubleTest()
	        : PipelineRig(sizeof(void *) == 4 ? small_pipeline() : PipelineConfig{})
	{}

	void SetUp() override
	{
		CodecDouble::reset();
		PipelineRig::SetUp();
	}

	// The stand-in's digest of STREAM, the channel CHN's INDEX-th, which it took for sensor
	// frame SEQ, equals that of the frame's reference picture.
	void expect_picture(int chn, uint32_t index, uint32_t seq, const TakenStream &stream)
	{
		SCOPED_TRACE(testing::Message() << "channel " << chn << " frame " << seq);
		CodecDigest digest{};
		ASSERT_GE(stream.picture_length, sizeof digest);
		std::memcpy(&digest, stream.bytes.data() + stream.picture_offset, sizeof digest);
		EXPECT_EQ(digest.magic, kCodecDigestMagic);
		EXPECT_EQ(digest.seq, index);
		EXPECT_EQ(digest.timestamp, stream.timestamp);
		const std::vector<uint8_t> want = reference(chn, seq);
		const uint64_t w = uint64_t(channel_width(chn));
		const uint64_t h = uint64_t(channel_height(chn));
		const uint64_t rows = (h + 15) & ~uint64_t{15};
		EXPECT_EQ(digest.luma_crc, crc32_of(want.data(), w * h));
		EXPECT_EQ(digest.chroma_crc, crc32_of(want.data() + w * rows, w * h / 2));
	}
};

TEST_F(PipelineDoubleTest, SteppedFramesReachBothChannelsInOrderWithTheirPictures)
{
	// Each frame's way ends at channel 0's reader; one more frame, kept by both channels,
	// fences the last: a stream neither channel should have made comes before it.
	std::vector<TakenStream> main, sub;
	std::vector<uint32_t> sub_frames;
	for (uint32_t seq = 0; seq <= kFrames; seq++) {
		ASSERT_NO_FATAL_FAILURE(step());
		std::optional<TakenStream> got = take(0);
		ASSERT_TRUE(got.has_value()) << "no stream of frame " << seq << " on channel 0";
		main.push_back(std::move(*got));
		if (kept(seq)) {
			got = take(1);
			ASSERT_TRUE(got.has_value())
			        << "no stream of frame " << seq << " on channel 1";
			sub.push_back(std::move(*got));
			sub_frames.push_back(seq);
		}
	}
	for (int chn = 0; chn < 2; chn++)
		EXPECT_EQ(query(chn).readyStreams, 0u) << "channel " << chn << " made more";
	ASSERT_EQ(sub.size(), 31u);

	const int64_t t0 = main[0].timestamp;
	for (uint32_t seq = 0; seq < kFrames; seq++) {
		EXPECT_EQ(main[seq].timestamp - t0, int64_t(seq) * kPeriodUs) << seq;
		expect_picture(0, seq, seq, main[seq]);
	}
	for (uint32_t i = 0; i + 1 < sub.size(); i++) {
		EXPECT_EQ(sub[i].timestamp - t0, int64_t(sub_frames[i]) * kPeriodUs) << i;
		expect_picture(1, i, sub_frames[i], sub[i]);
	}
	EXPECT_EQ(sub.back().timestamp, main.back().timestamp) << "the fence";
	// Channel 1 at 15/1 with a GOP of 50 frames: its first frame makes that 3 s, 45 frames.
	EXPECT_THAT(CodecDouble::calls(), testing::Contains("SetGopParam 45"));
	for (const std::vector<TakenStream> *streams : {&main, &sub}) {
		const TakenStream &first = streams->front();
		EXPECT_TRUE(first.idr);
		EXPECT_GE(first.pack_count, 2u);
		EXPECT_TRUE(first.contiguous);
	}
}

// Switching the move state off asks channel 0 for a new IDR: its next frame is one, the frame
// after it is not.
TEST_F(PipelineDoubleTest, LeavingTheMoveStateMakesChannelZerosNextFrameAnIdr)
{
	std::vector<bool> idr;
	for (uint32_t seq = 0; seq < 6; seq++) {
		if (seq == 3) {
			ASSERT_EQ(VOV_ISP_Tuning_DisableMovestate(), 0);
		}
		ASSERT_NO_FATAL_FAILURE(step());
		std::optional<TakenStream> got = take(0);
		ASSERT_TRUE(got.has_value()) << "no stream of frame " << seq << " on channel 0";
		idr.push_back(got->idr);
		if (kept(seq)) {
			ASSERT_TRUE(take(1).has_value())
			        << "no stream of frame " << seq << " on channel 1";
		}
	}
	EXPECT_EQ(idr, (std::vector<bool>{true, false, false, true, false, false}));
}

} // namespace
} // namespace zercam::test::video
