// The stream ring on the stepped rig: slots, drops, the order streams go back in, the readers'
// wake-ups and the drains.
#include <gmock/gmock.h>
#include <poll.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <thread>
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

// A destruction takes back the streams readers still hold; a reader that gives one back later
// is refused and touches nothing, also once the channel is made again and its slots refilled.
TEST_F(EncoderStreamRingTest, AStreamTakenBackByTheDestructionCannotBeReleasedLater)
{
	make_pool(4);
	start_channel(0, attr(AL_PROFILE_AVC_HIGH, 1, 64, 64), 2);
	ASSERT_EQ(feed(0), 0);
	EncStream held{};
	take(0, true, &held);
	mark_log();
	ASSERT_EQ(VOV_Encoder_DestroyChn(0), 0);
	EXPECT_THAT(messages(),
	            Contains("Encoder Channel0 destroyed with 1 streams still taken\n"));
	EXPECT_EQ(CodecDouble::open_channels(), 0);
	EXPECT_EQ(VOV_Encoder_ReleaseStream(0, &held), -1) << "the channel is gone";
	start_channel(0, attr(AL_PROFILE_AVC_HIGH, 1, 64, 64), 2);
	ASSERT_EQ(feed(1), 0);
	EncStream fresh{};
	EXPECT_EQ(take(0, true, &fresh).timestamp, 1);
	EXPECT_EQ(VOV_Encoder_ReleaseStream(0, &held), -1) << "a stream of the channel before";
	EXPECT_EQ(VOV_Encoder_ReleaseStream(0, &fresh), 0);
	EXPECT_EQ(feed(2), 0);
	EXPECT_EQ(feed(3), 0) << "both slots are free again";
}

// A reader that stops reading for two seconds loses frames: the getter counts every frame
// missing from the streams by their time stamps, and the loss is told at the default level at
// most once a second, with the frames lost since the line before.
TEST_F(EncoderStreamRingTest, FramesLostToAStalledReaderAreCountedAndToldOnceASecond)
{
	constexpr auto kStall = std::chrono::seconds(2);
	constexpr auto kPeriod = std::chrono::milliseconds(40);
	make_pool(4);
	start_channel(0, attr(AL_PROFILE_AVC_HIGH, 1, 64, 64), 2);
	mark_log();
	const size_t first = kernel_log()->records().size();
	uint32_t seq = 0;
	const auto start = std::chrono::steady_clock::now();
	while (std::chrono::steady_clock::now() - start < kStall) {
		feed(seq++);
		// The sensor's period.
		std::this_thread::sleep_for(kPeriod);
	}
	const double elapsed =
	        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
	std::set<int64_t> seen;
	for (int i = 0; i < 2; i++)
		seen.insert(take(0).timestamp);
	uint64_t dropped = 0;
	ASSERT_EQ(VOV_Encoder_GetDropCount(0, &dropped), 0);
	EXPECT_EQ(dropped, seq - seen.size());
	EXPECT_EQ(seen, (std::set<int64_t>{0, 1})) << "the ring kept the first two";
	uint64_t told = 0;
	int lines = 0;
	const auto records = kernel_log()->records();
	for (size_t i = first; i < records.size(); i++) {
		unsigned long long count = 0;
		if (std::sscanf(records[i].message().c_str(),
		                "Encoder Channel0 dropped %llu frames", &count) != 1)
			continue;
		EXPECT_EQ(records[i].priority(), VOV_LOG_WARN);
		told += count;
		lines++;
	}
	EXPECT_GE(lines, 1);
	EXPECT_LE(lines, int(elapsed) + 1) << "more than one line a second";
	EXPECT_LE(told, dropped);
	EXPECT_EQ(VOV_Encoder_GetDropCount(0, nullptr), -1);
	EXPECT_EQ(VOV_Encoder_GetDropCount(1, &dropped), -1);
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
	EXPECT_TRUE(enc_channels()[0].rate.key_frame_asked());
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
		EXPECT_EQ(enc_channels()[0].ring.in_use(), 0);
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
