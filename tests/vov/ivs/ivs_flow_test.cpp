// Frames through the IVS module: busy channels are skipped, results follow processing, parameters
// reach the algorithm on the group's thread before its next frame, the idle token survives every
// path that does not finish a frame, and each frame returns to its producer once.
#include <gmock/gmock.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <future>

#include "src/vov/core/module/system_modules.h"
#include "tests/support/child_deadline.h"
#include "tests/vov/ivs/ivs_fixture.h"

namespace {

using namespace std::chrono_literals;
using testing::Contains;
using testing::ElementsAre;
using testing::IsEmpty;
using zercam::test::StubAlgorithm;
using zercam::test::wait_until;

class IvsFlowTest : public zercam::test::IvsFixture {
protected:
	// Every frame reached the leaf once, in order, and the pool has them all back.
	void expect_all_back()
	{
		rig_->wait_served();
		std::vector<int64_t> want(static_cast<size_t>(rig_->served()));
		for (size_t i = 0; i < want.size(); i++)
			want[i] = static_cast<int64_t>(i);
		EXPECT_EQ(rig_->leaf().seen(), want);
	}

	// Results waiting on CHN, taken without waiting.
	static int pending_results(int chn)
	{
		int count = 0;
		while (VOV_IVS_PollingResult(chn, 0) == 0)
			count++;
		return count;
	}
};

TEST_F(IvsFlowTest, ABusyChannelGetsOnlyTheFramesArrivingWhileItIsIdle)
{
	StubAlgorithm slow, fast;
	open_channel(0, slow);
	open_channel(1, fast);
	slow.hold();
	// 30 frames a second; the fast channel is idle again before each frame.
	rig_->serve(12, 33ms, [] { wait_until([] { return idle(1); }); });
	slow.wait_held();
	fast.wait_processed(1);
	rig_->leaf().wait_count(10);
	slow.release();
	expect_all_back();
	fast.wait_processed(12);
	EXPECT_EQ(fast.processed().size(), 12u);
	const std::vector<int64_t> seen = slow.processed();
	ASSERT_FALSE(seen.empty());
	EXPECT_EQ(seen.front(), 0);
	// While frame 0 was held, frames 1..9 passed it by.
	EXPECT_TRUE(std::ranges::none_of(seen, [](int64_t n) { return n > 0 && n < 10; }));
	EXPECT_EQ(VOV_IVS_DestroyChn(0), 0);
	EXPECT_EQ(VOV_IVS_DestroyChn(1), 0);
}

TEST_F(IvsFlowTest, ResultsFollowProcessing)
{
	StubAlgorithm counted, quiet, bare({.process = false});
	open_channel(0, counted);
	open_channel(1, quiet);
	open_channel(2, bare);
	quiet.set_process_result(1);
	for (int i = 0; i < 5; i++) {
		wait_until([] { return idle(0) && idle(1) && idle(2); });
		rig_->serve(1);
		rig_->wait_served();
	}
	wait_until([] { return idle(0) && idle(1) && idle(2); });
	EXPECT_EQ(pending_results(0), 5);
	EXPECT_EQ(pending_results(1), 0) << "a result of 1 posts nothing";
	EXPECT_EQ(pending_results(2), 5) << "without processAsync each frame counts";
	void *result = nullptr;
	EXPECT_EQ(VOV_IVS_GetResult(0, &result), 0);
	EXPECT_EQ(VOV_IVS_ReleaseResult(0, result), 0);
	for (int chn : {0, 1, 2})
		EXPECT_EQ(VOV_IVS_DestroyChn(chn), 0);
	expect_all_back();
}

TEST_F(IvsFlowTest, PollingTimesOut)
{
	StubAlgorithm stub;
	open_channel(0, stub);
	mark();
	EXPECT_EQ(VOV_IVS_PollingResult(0, 0), -1);
	EXPECT_THAT(logged(), IsEmpty()) << "a try without result is silent";
	EXPECT_EQ(VOV_IVS_PollingResult(0, 30), -1);
	EXPECT_THAT(logged(),
	            ElementsAre(testing::EndsWith(std::string(":sem_timedwait() error [") +
	                                          std::strerror(ETIMEDOUT) + "], ms=30!\n")));
	// A negative timeout waits until 10 s after the current whole second.
	const auto start = std::chrono::system_clock::now();
	EXPECT_EQ(VOV_IVS_PollingResult(0, -1), -1);
	const auto waited = std::chrono::system_clock::now() - start;
	EXPECT_GE(waited, 9s);
	EXPECT_LT(waited, 30s);
	EXPECT_EQ(VOV_IVS_DestroyChn(0), 0);
}

TEST_F(IvsFlowTest, NewParametersReachTheAlgorithmOnceBeforeItsNextFrame)
{
	StubAlgorithm stub, blockless({.param = false});
	open_channel(0, stub);
	open_channel(1, blockless);
	rig_->serve(1);
	rig_->wait_served();
	wait_until([] { return idle(0) && idle(1); });
	int32_t first[4] = {10, 0, 0, 0}, second[4] = {20, 0, 0, 0};
	ASSERT_EQ(VOV_IVS_SetParam(0, first), 0);
	ASSERT_EQ(VOV_IVS_SetParam(0, second), 0);
	ASSERT_EQ(VOV_IVS_SetParam(1, first), 0);
	rig_->serve(2, 0ns, [] { wait_until([] { return idle(0) && idle(1); }); });
	rig_->wait_served();
	stub.wait_processed(3);
	blockless.wait_processed(3);
	EXPECT_THAT(stub.events(),
	            ElementsAre("pre:0", "proc:0", "set:20", "pre:1", "proc:1", "pre:2", "proc:2"));
	const auto threads = stub.group_threads();
	EXPECT_TRUE(std::ranges::all_of(threads, [&](auto id) { return id == threads.front(); }));
	EXPECT_THAT(blockless.events(), testing::Not(Contains(testing::StartsWith("set:"))));
	int32_t got[4] = {};
	EXPECT_EQ(VOV_IVS_GetParam(0, got), 0);
	EXPECT_EQ(got[0], 20);
	EXPECT_EQ(VOV_IVS_DestroyChn(0), 0);
	EXPECT_EQ(VOV_IVS_DestroyChn(1), 0);
}

// The block the algorithm refused is not left in the channel's copy: GetParam and the copy agree
// on the block that runs, and a channel made again from the copy gets that block. In a child with
// a deadline, since a hand-over that never ends would hang the program.
TEST_F(IvsFlowTest, ARefusedBlockIsLoggedAndTheRunningOneWrittenBack)
{
	using zercam::test::holds;
	zercam::test::expect_child_succeeds_within(60s, [&] {
		StubAlgorithm stub;
		open_channel(0, stub);
		int32_t good[4] = {20, 0, 0, 0}, refused[4] = {-5, 7, 7, 7};
		if (!holds(VOV_IVS_SetParam(0, good) == 0, "the first block is taken"))
			return false;
		rig_->serve(1);
		rig_->wait_served();
		stub.wait_processed(1);
		wait_until([] { return idle(0); });
		mark();
		if (!holds(VOV_IVS_SetParam(0, refused) == 0, "SetParam copies and returns 0"))
			return false;
		rig_->serve(1);
		rig_->wait_served();
		stub.wait_processed(2);
		const std::vector<std::string> events = stub.events(), lines = logged();
		int32_t got[4] = {};
		const int got_result = VOV_IVS_GetParam(0, got);
		const int32_t running[4] = {20, 0, 0, 0};
		const bool ok =
		        holds(std::ranges::count(events, "set:-5") == 1,
		              "the block reached setParam") &&
		        holds(std::ranges::count(lines, "6 ivs chn[0] setParam failed, the running "
		                                        "parameters stay\n") == 1,
		              "the refusal is logged at error level") &&
		        holds(got_result == 0 && std::memcmp(got, running, sizeof got) == 0,
		              "GetParam gives the running block") &&
		        holds(std::memcmp(stub.block, running, sizeof running) == 0,
		              "the interface's copy is the running block");
		return holds(VOV_IVS_DestroyChn(0) == 0, "the channel is destroyed") && ok;
	});
}

TEST_F(IvsFlowTest, AFailedPreprocessingGivesTheTokenBack)
{
	StubAlgorithm stub;
	open_channel(0, stub);
	stub.fail_next_preprocess();
	mark();
	rig_->serve(1);
	rig_->wait_served();
	EXPECT_THAT(logged(), Contains("6 ivs chn[0] PreprocessSync failed\n"));
	rig_->serve(3);
	rig_->wait_served();
	stub.wait_processed(1);
	EXPECT_EQ(stub.processed().front(), 1) << "the next frame is received";
	EXPECT_EQ(VOV_IVS_DestroyChn(0), 0);
}

TEST_F(IvsFlowTest, AStopBetweenHandOverAndProcessingThenARestartKeepsTheChannelReceiving)
{
	// The preprocessing of frame 1 waits until a stop has switched receiving off, so frame 1 is
	// handed over to a channel that no longer receives.
	StubAlgorithm stub({.flush = false});
	open_channel(0, stub);
	std::promise<void> stopped, inside;
	std::shared_future<void> stop_seen = stopped.get_future().share();
	stub.on_preprocess([stop_seen, &inside](int64_t n) {
		if (n != 1)
			return;
		inside.set_value();
		stop_seen.wait();
	});
	mark();
	rig_->serve(2, 0ns, [] { wait_until([] { return idle(0); }); });
	inside.get_future().wait();
	std::thread stopper([] { EXPECT_EQ(VOV_IVS_StopRecvPic(0), 0); });
	wait_until([] { return ivs_device()->chn[0].enable.load() == 0; });
	stopped.set_value();
	stopper.join();
	rig_->wait_served();
	wait_until([] { return idle(0); });
	EXPECT_THAT(logged(), Contains(testing::HasSubstr(" ivs->chn[0].enable = 0\n")));
	EXPECT_EQ(stub.processed(), std::vector<int64_t>{0}) << "frame 1 was given up";
	ASSERT_EQ(VOV_IVS_StartRecvPic(0), 0);
	rig_->serve(1);
	rig_->wait_served();
	stub.wait_processed(2);
	EXPECT_EQ(stub.processed().back(), 2);
	EXPECT_EQ(VOV_IVS_DestroyChn(0), 0);
	expect_all_back();
}

TEST_F(IvsFlowTest, StoppingAnIdleChannelFlushesOnceAndAStuckOneIsForcedAfterASecond)
{
	StubAlgorithm stub;
	open_channel(0, stub);
	EXPECT_EQ(VOV_IVS_StopRecvPic(0), 0);
	EXPECT_EQ(stub.flushes(), 1);

	ASSERT_EQ(VOV_IVS_StartRecvPic(0), 0);
	stub.hold();
	rig_->serve(1);
	stub.wait_held();
	mark();
	const auto start = std::chrono::steady_clock::now();
	EXPECT_EQ(VOV_IVS_StopRecvPic(0), 0);
	EXPECT_GE(std::chrono::steady_clock::now() - start, 900ms);
	EXPECT_THAT(logged(),
	            ElementsAre("5 VOV_IVS_StopRecvPic(0) hasn't sync the sem_process_end "
	                        "signal, force stoped\n"));
	EXPECT_EQ(stub.flushes(), 1);
	stub.release();
	EXPECT_EQ(VOV_IVS_DestroyChn(0), 0);
	expect_all_back();
}

TEST_F(IvsFlowTest, EachFrameGoesBackOnceWhenAChannelIsDestroyedMidFlow)
{
	StubAlgorithm held, flowing;
	open_channel(0, held);
	open_channel(1, flowing);
	held.hold();
	// Ten frames pass, then the rest flow while channel 0 is destroyed. (How many frames reach
	// the flowing channel depends on how soon its thread runs: a slow one sees only frame 0.)
	std::promise<void> destroying;
	std::shared_future<void> destroy_started = destroying.get_future().share();
	rig_->serve(40, 0ns, [this, destroy_started] {
		if (rig_->served() >= 10)
			destroy_started.wait();
	});
	held.wait_held();
	flowing.wait_processed(1);
	rig_->leaf().wait_count(10);
	// The held frame finishes, then the thread stops.
	std::thread destroyer([&destroying] {
		destroying.set_value();
		EXPECT_EQ(VOV_IVS_DestroyChn(0), 0);
	});
	held.release();
	destroyer.join();
	EXPECT_EQ(held.exits(), 1);
	EXPECT_EQ(VOV_IVS_DestroyChn(1), 0);
	expect_all_back();
}

TEST_F(IvsFlowTest, ExitDestroysTheLiveChannelsAndEveryFrameGoesBack)
{
	StubAlgorithm a, b;
	open_channel(0, a);
	open_channel(3, b);
	b.hold();
	rig_->serve(60);
	// Frame 0 reaches both channels; how many more reach a depends on how soon its thread runs.
	a.wait_processed(1);
	b.wait_held();
	std::thread exit([] { EXPECT_EQ(vov::IVSExit(), 0); });
	b.release();
	exit.join();
	EXPECT_EQ(a.exits(), 1);
	EXPECT_EQ(b.exits(), 1);
	// Without the IVS group the frame source gives its frames back itself.
	rig_->wait_paced();
	rig_->producer().wait_all_back(rig_->pool_frames());
}

TEST_F(IvsFlowTest, WithTwoObserversEachFrameReachesBothAndGoesBackOnce)
{
	zercam::test::CountingLeaf &second = rig_->bind_second_leaf();
	StubAlgorithm stub;
	open_channel(0, stub);
	rig_->serve(30);
	expect_all_back();
	second.wait_count(30);
	EXPECT_EQ(second.seen(), rig_->leaf().seen());
	EXPECT_EQ(VOV_IVS_DestroyChn(0), 0);
	EXPECT_EQ(rig_->producer().returned(), rig_->pool_frames() + 30);
}

} // namespace
