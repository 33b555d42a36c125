// The IVS module's calls from many threads while frames flow: channels made and destroyed over and
// over, parameters set and results polled meanwhile, and a poller woken by a destruction.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "tests/vov/ivs/ivs_fixture.h"

namespace {

using namespace std::chrono_literals;
using zercam::test::StubAlgorithm;
using zercam::test::wait_until;

class IvsThreadsTest : public zercam::test::IvsFixture {};

TEST_F(IvsThreadsTest, APollerWokenByADestructionReturnsAtOnce)
{
	StubAlgorithm stub;
	open_channel(0, stub);
	const auto start = std::chrono::steady_clock::now();
	std::thread poller([] { EXPECT_EQ(VOV_IVS_PollingResult(0, -1), -1); });
	// Destroys only once the poller is counted as waiting; otherwise the destruction could come
	// first and the poll would fail without having slept.
	wait_until([] {
		IVSChannel &channel = ivs_device()->chn[0];
		std::lock_guard lock(channel.lock);
		return channel.waiting == 1;
	});
	EXPECT_EQ(VOV_IVS_DestroyChn(0), 0);
	poller.join();
	EXPECT_LT(std::chrono::steady_clock::now() - start, 9s) << "not its own timeout";
}

TEST_F(IvsThreadsTest, ChannelsComeAndGoWhileFramesFlow)
{
	constexpr int kWorkers = 4;
	constexpr int kRounds = 60;
	std::vector<std::unique_ptr<StubAlgorithm>> stubs;
	// Workers 0 and 2 get a flushFrame, 1 and 3 a null one, so both kinds of channel are torn down
	// under load.
	for (int i = 0; i < kWorkers; i++)
		stubs.push_back(std::make_unique<StubAlgorithm>(
		        StubAlgorithm::Options{.flush = i % 2 == 0}));
	// Over a billion frames, more than the rounds use up, so the flow lasts until stop_serving.
	rig_->serve(1 << 30);
	std::atomic<bool> done{false};
	std::vector<std::thread> threads;
	for (int w = 0; w < kWorkers; w++) {
		threads.emplace_back([w, &stubs] {
			int32_t block[4] = {w, 0, 0, 0};
			for (int round = 0; round < kRounds; round++) {
				ASSERT_EQ(VOV_IVS_CreateChn(w, stubs[w]->iface()), 0);
				VOV_IVS_RegisterChn(0, w);
				VOV_IVS_StartRecvPic(w);
				VOV_IVS_SetParam(w, block);
				if (VOV_IVS_PollingResult(w, 5) == 0) {
					void *result = nullptr;
					EXPECT_EQ(VOV_IVS_GetResult(w, &result), 0);
					VOV_IVS_ReleaseResult(w, result);
				}
				// The two remainders vary the state that the destruction meets: round 0 is stopped
				// and unregistered, round 1 neither, round 3 only stopped, round 5 only
				// unregistered.
				if (round % 3 == 0)
					VOV_IVS_StopRecvPic(w);
				if (round % 5 == 0)
					VOV_IVS_UnRegisterChn(w);
				EXPECT_EQ(VOV_IVS_DestroyChn(w), 0);
			}
		});
	}
	// Others poll and read the same channels whatever their state.
	threads.emplace_back([&done] {
		int32_t block[4];
		for (int i = 0; !done; i = (i + 1) % kWorkers) {
			VOV_IVS_PollingResult(i, 1);
			VOV_IVS_GetParam(i, block);
		}
	});
	threads.emplace_back([&done] {
		for (int i = 0; !done; i = (i + 1) % kWorkers)
			VOV_IVS_StopRecvPic(i);
	});
	for (int w = 0; w < kWorkers; w++)
		threads[w].join();
	// Set after the workers have joined, so the polling and stopping threads run alongside the
	// rounds to the last.
	done = true;
	for (size_t t = kWorkers; t < threads.size(); t++)
		threads[t].join();
	// One exit for each of the 60 rounds: none left out, none doubled.
	for (const auto &stub : stubs)
		EXPECT_EQ(stub->exits(), kRounds);
	rig_->stop_serving();
	// Hangs if a destroyed channel kept a reference to a frame.
	rig_->producer().wait_all_back(rig_->pool_frames());
}

} // namespace
