// The road from the simulated sensor to the encoder channels' readers over the codec API's
// stand-in: each stream names its frame by its time stamp and carries the stand-in's digest of
// the picture it was handed, which must equal the reference picture of that frame.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstring>
#include <thread>
#include <vector>

#include "platform/sim/video_soc.h"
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
	explicit PipelineDoubleTest(PipelineConfig config = sizeof(void *) == 4 ? small_pipeline()
	                                                                        : PipelineConfig{})
	        : PipelineRig(config)
	{}

	void SetUp() override
	{
		CodecDouble::reset();
		PipelineRig::SetUp();
	}

	// The stand-in's digest of STREAM, the channel CHN's INDEX-th, which it took for sensor
	// frame SEQ, equals that of the frame's reference picture; MAIN is channel 0's.
	void expect_picture(int chn, uint32_t index, uint32_t seq, const TakenStream &stream,
	                    const std::vector<uint8_t> &main)
	{
		SCOPED_TRACE(testing::Message() << "channel " << chn << " frame " << seq);
		CodecDigest digest{};
		ASSERT_GE(stream.picture_length, sizeof digest);
		std::memcpy(&digest, stream.bytes.data() + stream.picture_offset, sizeof digest);
		EXPECT_EQ(digest.magic, kCodecDigestMagic);
		EXPECT_EQ(digest.seq, index);
		EXPECT_EQ(digest.timestamp, stream.timestamp);
		const std::vector<uint8_t> want = reference(chn, main);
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
	uint32_t i = 0;
	for (uint32_t seq = 0; seq < kFrames; seq++) {
		EXPECT_EQ(main[seq].timestamp - t0, int64_t(seq) * kPeriodUs) << seq;
		const std::vector<uint8_t> picture = reference(0, seq);
		expect_picture(0, seq, seq, main[seq], picture);
		if (sub_frames[i] != seq)
			continue;
		EXPECT_EQ(sub[i].timestamp - t0, int64_t(sub_frames[i]) * kPeriodUs) << i;
		expect_picture(1, i, seq, sub[i], picture);
		i++;
	}
	EXPECT_EQ(i + 1, sub.size()) << "channel 1's streams before the fence";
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

// Whether channel CHN has made a stream of, or dropped, each of the FRAMES frames its rate kept.
// The stand-in gives a frame back before its stream is queued, so the test asks again until the
// counts are there (the deadline only guards against a hang).
bool settled(int chn, uint32_t frames)
{
	const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
	for (;;) {
		EncChnStat stat{};
		if (VOV_Encoder_Query(chn, &stat) == 0 &&
		    int64_t{stat.readyStreams} + dropped_for_room(chn) == int64_t{frames})
			return true;
		if (std::chrono::steady_clock::now() >= deadline)
			return false;
		std::this_thread::yield();
	}
}

// Counting needs no large pictures.
class StalledDoubleTest : public PipelineDoubleTest {
protected:
	StalledDoubleTest() : PipelineDoubleTest(small_pipeline()) {}
};

// With the readers stalled, each channel accounts for every sensor frame: a stream taken, a drop
// for a full stream ring, a frame its rate leaves out, or a frame the capture dropped; the drops
// are exactly the frames the readers never see.
TEST_F(StalledDoubleTest, ReadersAccountForEveryFrame)
{
	// Past the two streams a channel keeps unread by default, on both channels.
	constexpr uint32_t kStalled = 8;
	uint32_t kept_frames[2] = {0, 0};
	for (uint32_t seq = 0; seq < kStalled; seq++) {
		ASSERT_NO_FATAL_FAILURE(step());
		kept_frames[0]++;
		kept_frames[1] += kept(seq) ? 1 : 0;
		// Each frame is through the road, kept or dropped, before the next comes.
		ASSERT_TRUE(soc().wait_held(0, 0, std::chrono::seconds(20))) << "frame " << seq;
		for (int chn = 0; chn < 2; chn++)
			ASSERT_TRUE(settled(chn, kept_frames[chn])) << "frame " << seq;
	}
	const uint64_t captured_drops = soc().channel_stats(0).dropped;
	// Frame 0 finds room on both channels.
	int64_t t0 = 0;
	for (int chn = 0; chn < 2; chn++) {
		SCOPED_TRACE(testing::Message() << "channel " << chn);
		std::vector<uint32_t> taken;
		while (query(chn).readyStreams > 0) {
			std::optional<TakenStream> got = take(chn);
			ASSERT_TRUE(got.has_value());
			if (taken.empty() && chn == 0)
				t0 = got->timestamp;
			taken.push_back(uint32_t((got->timestamp - t0) / kPeriodUs));
		}
		std::vector<uint32_t> missing;
		uint32_t decimated = 0;
		for (uint32_t seq = 0; seq < kStalled; seq++) {
			if (chn == 1 && !kept(seq))
				decimated++;
			else if (std::find(taken.begin(), taken.end(), seq) == taken.end())
				missing.push_back(seq);
		}
		const int32_t df = dropped_for_room(chn);

		EXPECT_EQ(uint64_t(kStalled),
		          taken.size() + uint64_t(df) + decimated + captured_drops);
		EXPECT_EQ(size_t(df), missing.size()) << "frames never seen";
		EXPECT_GT(df, 0) << "the readers never fell behind";
	}
}

} // namespace
} // namespace zercam::test::video
