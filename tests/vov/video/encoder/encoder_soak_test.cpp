// Two threads create, register, start, stop, unregister and destroy channels of two groups while
// the groups' workers take frames as fast as a pool gives them: meant for the ThreadSanitizer
// build, and every channel, library channel, thread and frame is back at the end.
#include <gmock/gmock.h>

#include <chrono>
#include <set>
#include <string>
#include <thread>

#include "src/vov/core/module/module.h"
#include "tests/support/reserved_memory_board.h"
#include "tests/support/video/frame_pool.h"
#include "tests/vov/video/encoder/encoder_test_rig.h"

namespace zercam::test {
namespace {

constexpr int kFrames = 6;
constexpr auto kSoak = std::chrono::seconds(10);

using EncoderSoakTest = EncoderTest;

// Channels FIRST..FIRST+2 each round: one registered in each group (a group lock the other
// thread and a worker want too), one never registered. The first goes the long way down, the
// second is destroyed while receiving.
void churn(int first, std::chrono::steady_clock::time_point end, int *rounds)
{
	EncChnAttr a{};
	VOV_Encoder_SetDefaultParam(&a, AL_PROFILE_AVC_HIGH, 1, 320, 240, 25, 1, 25, 0, 30, 500);
	for (int round = 0; std::chrono::steady_clock::now() < end; round++) {
		for (int i = 0; i < 3; i++)
			EXPECT_EQ(VOV_Encoder_CreateChn(first + i, &a), 0);
		for (int i = 0; i < 2; i++) {
			EXPECT_EQ(VOV_Encoder_RegisterChn((round + i) % 2, first + i), 0);
			EXPECT_EQ(VOV_Encoder_StartRecvPic(first + i), 0);
		}
		EXPECT_EQ(VOV_Encoder_StopRecvPic(first), 0);
		EXPECT_EQ(VOV_Encoder_UnRegisterChn(first), 0);
		for (int i = 0; i < 3; i++)
			EXPECT_EQ(VOV_Encoder_DestroyChn(first + i), 0);
		++*rounds;
	}
}

TEST_F(EncoderSoakTest, ChannelsComeAndGoWhileTheWorkersTakeFrames)
{
	reserved_memory_root();
	// The thread sanitizer starts a thread of its own at the process's first thread: one thread
	// made and joined first, so that it is counted in the baseline when this test runs alone.
	std::thread([] {}).join();
	const std::set<std::string> threads = thread_ids();
	std::optional<FramePool> frames;
	frames.emplace(kFrames);
	ASSERT_TRUE(frames->ready());
	ASSERT_EQ(VOV_Encoder_CreateGroup(0), 0);
	ASSERT_EQ(VOV_Encoder_CreateGroup(1), 0);
	vov::Module *modules[2] = {vov::encoder::encoder_dev()->device->groups[0]->module,
	                           vov::encoder::encoder_dev()->device->groups[1]->module};

	auto end = std::chrono::steady_clock::now() + kSoak;
	std::atomic<bool> stop{false};
	std::atomic<int> fed[2] = {0, 0};
	std::vector<std::jthread> feeders;
	for (int g = 0; g < 2; g++) {
		feeders.emplace_back([&, g] {
			while (!stop.load()) {
				VBMFrame *frame = frames->take();
				if (!frame)
					continue;
				vov::module_post(modules[g], &frame, {});
				fed[g]++;
			}
		});
	}
	int rounds[2] = {0, 0};
	{
		std::jthread a(churn, 0, end, &rounds[0]);
		std::jthread b(churn, 3, end, &rounds[1]);
	}
	stop.store(true);
	feeders.clear();
	for (vov::Module *module : modules)
		vov::flush_module_tree_sync(module);
	EXPECT_GT(rounds[0], 0);
	EXPECT_GT(rounds[1], 0);
	EXPECT_GT(fed[0].load(), 0);
	EXPECT_GT(fed[1].load(), 0);

	ASSERT_EQ(VOV_Encoder_DestroyGroup(0), 0);
	ASSERT_EQ(VOV_Encoder_DestroyGroup(1), 0);
	for (const EncGroupRec &group : vov::encoder::encoder_dev()->groups)
		EXPECT_EQ(group.channelCount, 0);
	for (const EncChannel &chn : enc_channels())
		EXPECT_EQ(chn.index.load(), -1);
	EXPECT_EQ(CodecDouble::open_channels(), 0);
	EXPECT_EQ(frames->held(), size_t{kFrames}) << "a frame was not given back";
	frames.reset();
	EXPECT_THAT(threads_beyond(threads), testing::IsEmpty());
}

} // namespace
} // namespace zercam::test
