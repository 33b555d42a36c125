// Readers, statistics and flushes against the stream thread and the frame path, and readers that
// are waiting when their channel goes: meant for the ThreadSanitizer build.
#include <gmock/gmock.h>

#include <atomic>
#include <thread>
#include <vector>

#include "tests/vov/video/encoder/encoder_frame_rig.h"

namespace zercam::test {
namespace {

using EncoderStreamRaceTest = EncoderFrameTest;

// Reads the ring's count without taking chnMutex here, so a test can poll it while readers wait.
int32_t readers_of(int chn)
{
	return enc_channels()[chn].ring.readers();
}

TEST_F(EncoderStreamRaceTest, WaitingReadersLeaveWhenTheirChannelIsDestroyed)
{
	make_pool(2);
	start_channel(0, attr(AL_PROFILE_AVC_HIGH, 1, 64, 64));
	std::atomic<int> failed{0};
	std::vector<std::jthread> readers;
	for (int i = 0; i < 2; i++) {
		readers.emplace_back([&] {
			EncStream stream{};
			// Adds one only when the call returns -1, so four failed waits make exactly 4.
			failed += VOV_Encoder_GetStream(0, &stream, 1) == -1;
		});
		readers.emplace_back([&] { failed += VOV_Encoder_PollingStream(0, 0) == -1; });
	}
	// Destroying earlier could let a reader arrive after the channel is gone and fail without ever
	// having waited.
	ASSERT_TRUE(wait_until([] { return readers_of(0) == 4; }));
	ASSERT_EQ(VOV_Encoder_DestroyChn(0), 0);
	// Clearing joins the jthreads, so all four results are in before the count is read.
	readers.clear();
	EXPECT_EQ(failed.load(), 4);
	EXPECT_EQ(VOV_Encoder_GetStream(0, nullptr, 1), -1);
}

TEST_F(EncoderStreamRaceTest, QueriesAndFlushesRunBesideTheStreamThread)
{
	constexpr uint32_t kFrames = 200;
	make_pool(4);
	CodecDouble::config().latency_spread = std::chrono::microseconds(300);
	start_channel(0, attr(AL_PROFILE_AVC_HIGH, 1, 64, 64), 3);
	std::atomic<bool> feeding{true};
	std::atomic<uint32_t> got{0};
	std::jthread reader([&] {
		while (feeding.load()) {
			if (VOV_Encoder_PollingStream(0, 5) != 0)
				continue;
			EncStream stream{};
			// Does not block: the flusher may empty the ring after the poll succeeded, and a
			// blocking get could then outlast the feeding and hang the join.
			if (VOV_Encoder_GetStream(0, &stream, 0) == 0) {
				VOV_Encoder_ReleaseStream(0, &stream);
				got++;
			}
		}
	});
	std::jthread flusher([&] {
		while (feeding.load())
			EXPECT_EQ(VOV_Encoder_FlushStream(0), 0);
	});
	std::jthread querier([&] {
		EncChnStat stat{};
		while (feeding.load())
			EXPECT_EQ(VOV_Encoder_Query(0, &stat), 0);
	});
	// The result is ignored, as a full ring may drop a frame; the last check counts it.
	for (uint32_t seq = 0; seq < kFrames; seq++)
		feed(seq);
	// Stops while the three threads still call in, so the drain runs against them too.
	ASSERT_EQ(VOV_Encoder_StopRecvPic(0), 0);
	feeding = false;
	reader.join();
	flusher.join();
	querier.join();
	std::lock_guard lock(enc_channels()[0].chnMutex);
	const EncChannel &chn = enc_channels()[0];
	EXPECT_EQ(chn.endrelaseFrameCnt, chn.encodingFrameCnt);
	// Each fed frame was either dropped or encoded: 5 drops would leave 195 encoded.
	EXPECT_EQ(uint64_t(chn.df) + chn.encodingFrameCnt, kFrames);
}

} // namespace
} // namespace zercam::test
