// The stream ring on the stepped rig: slots, drops, the order streams go back in, the readers'
// wake-ups and the drains.
#include <gmock/gmock.h>
#include <poll.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "tests/vov/video/encoder/encoder_frame_rig.h"

namespace zercam::test {
namespace {

using testing::Contains;
using testing::ElementsAre;
using testing::HasSubstr;

using EncoderStreamRingTest = EncoderFrameTest;

bool readable(int fd)
{
	pollfd p{fd, POLLIN, 0};
	return poll(&p, 1, 0) == 1;
}

TEST_F(EncoderStreamRingTest, AFullRingDropsTheNextChosenFrame)
{
	make_pool(4);
	start_channel(0, attr(AL_PROFILE_AVC_HIGH, 1, 64, 64), 2);
	EXPECT_EQ(feed(0), 0);
	EXPECT_EQ(feed(1), 0);
	EXPECT_EQ(feed(2), -1);
	EXPECT_EQ(enc_channels()[0].df, 1);
	EXPECT_EQ(enc_channels()[0].tf, 3);
	EXPECT_EQ(take(0).timestamp, 0);
	EXPECT_EQ(take(0).timestamp, 1);
	EXPECT_EQ(feed(3), 0);
	EXPECT_EQ(take(0).timestamp, 3);
}

TEST_F(EncoderStreamRingTest, TwoTakenStreamsGoBackInTheOrderTheyWereTaken)
{
	make_pool(4);
	start_channel(0, attr(AL_PROFILE_AVC_HIGH, 1, 64, 64), 2);
	EXPECT_EQ(feed(0), 0);
	EXPECT_EQ(feed(1), 0);
	EncStream first{};
	EncStream second{};
	EXPECT_EQ(take(0, true, &first).timestamp, 0);
	EXPECT_EQ(take(0, true, &second).timestamp, 1);
	EXPECT_NE(first.pack, second.pack);
	mark_log();
	EXPECT_EQ(VOV_Encoder_ReleaseStream(0, &second), 0);
	EXPECT_THAT(messages(), ElementsAre(testing::StartsWith("Errrrrrrrrrrrrrrr ")));
	EXPECT_EQ(feed(2), -1) << "the second slot waits for the first";
	// Given back twice, or never taken: refused and nothing given to the library again.
	EXPECT_EQ(VOV_Encoder_ReleaseStream(0, &second), -1);
	EncStream stranger = first;
	EncPack packs[2]{};
	stranger.pack = packs;
	EXPECT_EQ(VOV_Encoder_ReleaseStream(0, &stranger), -1);
	EXPECT_EQ(VOV_Encoder_ReleaseStream(0, &first), 0);
	EXPECT_EQ(feed(3), 0);
	EXPECT_EQ(feed(4), 0) << "both slots came back with the first";
	EXPECT_EQ(take(0).timestamp, 3);
	EXPECT_EQ(take(0).timestamp, 4);
}

// The descriptor counts the streams not yet taken, whether a reader asked for it before the
// streams came or only once they were waiting.
TEST_F(EncoderStreamRingTest, TheDescriptorCountsStreamsNotYetTaken)
{
	make_pool(4);
	for (bool asked_first : {true, false}) {
		SCOPED_TRACE(asked_first ? "asked for before the streams" : "asked for after them");
		start_channel(0, attr(AL_PROFILE_AVC_HIGH, 1, 64, 64), 2);
		int fd = asked_first ? VOV_Encoder_GetFd(0) : -1;
		if (asked_first) {
			ASSERT_GE(fd, 0);
			EXPECT_FALSE(readable(fd));
		}
		EXPECT_EQ(VOV_Encoder_GetFd(1), -1);
		EXPECT_EQ(feed(0), 0);
		EXPECT_EQ(feed(1), 0);
		ASSERT_TRUE(wait_until([] {
			EncChnStat stat{};
			return VOV_Encoder_Query(0, &stat) == 0 && stat.readyStreams == 2;
		}));
		if (!asked_first) {
			fd = VOV_Encoder_GetFd(0);
			ASSERT_GE(fd, 0);
		}
		EXPECT_EQ(VOV_Encoder_GetFd(0), fd) << "asked again, the count is not added twice";
		EXPECT_TRUE(readable(fd));
		take(0);
		EXPECT_TRUE(readable(fd));
		take(0);
		EXPECT_FALSE(readable(fd));
		EncChnStat stat{};
		ASSERT_EQ(VOV_Encoder_Query(0, &stat), 0);
		EXPECT_EQ(stat.registered, 1u);
		EXPECT_EQ(stat.readyStreams, 0u);
		EXPECT_EQ(stat.lastPackCount, 4u);
		ASSERT_EQ(VOV_Encoder_DestroyChn(0), 0);
	}
}

TEST_F(EncoderStreamRingTest, PollingAnUnregisteredChannelFails)
{
	make_pool(2);
	EncChnAttr a = attr(AL_PROFILE_AVC_HIGH, 1, 64, 64);
	ASSERT_EQ(VOV_Encoder_CreateChn(0, &a), 0);
	EXPECT_EQ(VOV_Encoder_PollingStream(0, 0), -1);
	EXPECT_EQ(VOV_Encoder_PollingStream(3, 0), -1);
}

TEST_F(EncoderStreamRingTest, StopRecvPicAndFlushStreamDrainTheRing)
{
	make_pool(4);
	start_channel(0, attr(AL_PROFILE_AVC_HIGH, 1, 64, 64), 2);
	EXPECT_EQ(feed(0), 0);
	EXPECT_EQ(feed(1), 0);
	ASSERT_TRUE(wait_until([] {
		EncChnStat stat{};
		return VOV_Encoder_Query(0, &stat) == 0 && stat.readyStreams == 2;
	}));
	CodecDouble::reset();
	ASSERT_EQ(VOV_Encoder_FlushStream(0), 0);
	EXPECT_EQ(enc_channels()[0].idrRequest, 1);
	EncChnStat stat{};
	ASSERT_EQ(VOV_Encoder_Query(0, &stat), 0);
	EXPECT_EQ(stat.readyStreams, 0u);
	EXPECT_EQ(feed(2), 0);
	EXPECT_THAT(CodecDouble::calls(), Contains("RestartGop"));
	EXPECT_EQ(feed(3), 0);
	ASSERT_EQ(VOV_Encoder_StopRecvPic(0), 0);
	EXPECT_EQ(pool_->held(), 4u);
	{
		std::lock_guard lock(enc_channels()[0].chnMutex);
		EXPECT_EQ(enc_channels()[0].endrelaseFrameCnt, 4u);
		EXPECT_EQ(enc_channels()[0].readIdx, enc_channels()[0].writeIdx);
	}
}

TEST_F(EncoderStreamRingTest, TheDumpStartsAtTheFirstKeyFrame)
{
	std::filesystem::path dir = reserved_memory_root().host_path("/mnt/mountdir");
	std::filesystem::create_directories(dir);
	std::ofstream(dir / "dump.bs").close();
	make_pool(4);
	start_channel(0, attr(AL_PROFILE_AVC_HIGH, 1, 64, 64), 2);
	std::vector<uint8_t> want;
	for (uint32_t seq = 0; seq < 3; seq++) {
		TakenStream got = *step(0, seq);
		want.insert(want.end(), got.bytes.begin(), got.bytes.end());
	}
	std::ifstream file(dir / "dump.bs", std::ios::binary);
	std::vector<uint8_t> dumped{std::istreambuf_iterator<char>(file), {}};
	EXPECT_EQ(dumped, want);
	std::filesystem::remove(dir / "dump.bs");
}

// A dump file put in place while streams flow is found within the probe's delay, though it was
// missing at the stream before; a file taken away stops the dump at the next stream, which does
// not make it again.
TEST_F(EncoderStreamRingTest, TheDumpFollowsItsFileWhileStreamsFlow)
{
	std::filesystem::path dir = reserved_memory_root().host_path("/mnt/mountdir");
	std::filesystem::create_directories(dir);
	std::filesystem::remove(dir / "dump.bs");
	make_pool(4);
	start_channel(0, attr(AL_PROFILE_AVC_HIGH, 1, 64, 64), 2);
	uint32_t seq = 0;
	ASSERT_TRUE(step(0, seq++));
	std::ofstream(dir / "dump.bs").close();
	ASSERT_TRUE(wait_until([&] {
		step(0, seq++);
		return std::filesystem::file_size(dir / "dump.bs") > 0;
	}));
	std::filesystem::remove(dir / "dump.bs");
	ASSERT_TRUE(step(0, seq++));
	EXPECT_FALSE(std::filesystem::exists(dir / "dump.bs"));
}

// A snapshot file put in place while frames arrive gets the next frame within the probe's delay.
TEST_F(EncoderStreamRingTest, TheSnapshotFollowsItsFileWhileFramesArrive)
{
	std::filesystem::path dir = reserved_memory_root().host_path("/tmp/mountdir");
	std::filesystem::create_directories(dir);
	std::filesystem::path file = dir / "encsnap0.nv12";
	std::filesystem::remove(file);
	make_pool(4);
	start_channel(0, attr(AL_PROFILE_AVC_HIGH, 1, 64, 64), 2);
	uint32_t seq = 0;
	ASSERT_TRUE(step(0, seq++));
	std::ofstream(file).close();
	ASSERT_TRUE(wait_until([&] {
		step(0, seq++);
		return std::filesystem::file_size(file) > 0;
	}));
	EXPECT_EQ(std::filesystem::file_size(file), 64u * 64u * 3 / 2);
	std::filesystem::remove(file);
}

} // namespace
} // namespace zercam::test
