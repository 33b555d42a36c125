// A device stopped with its channel still on, in each state the channel can be in, starts again
// clean; a flush waiting for the ring to drain learns at once that its audio was dropped.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

#include "tests/support/task_watch.h"
#include "tests/vov/audio/ao_fixture.h"
#include "vov_audio.h"

namespace zercam::test {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr size_t kAoRestartPeriodSamples = 640;
constexpr size_t kAoRestartPeriodBytes = kAoRestartPeriodSamples * 2;

// The thread of a call run aside, for a wait until the call blocks.
struct CallingThread {
	std::atomic<pid_t> tid{0};
	std::atomic<bool> done{false};
};

// A blocking send or a flush left running in another thread when the device stops.
struct Waiter {
	std::future<int> result;
	std::future<Clock::time_point> returned_at;
	std::shared_ptr<CallingThread> thread;
};

template <class Call>
Waiter run_aside(Call call)
{
	auto returned = std::make_shared<std::promise<Clock::time_point>>();
	Waiter waiter;
	waiter.returned_at = returned->get_future();
	waiter.thread = std::make_shared<CallingThread>();
	waiter.result = std::async(std::launch::async, [call, returned, thread = waiter.thread] {
		thread->tid = gettid();
		int result = call();
		returned->set_value(Clock::now());
		thread->done = true;
		return result;
	});
	return waiter;
}

// The fixture with its senders open to the cases' set-up, and a wait for a call to show in the
// channel's counts.
class AoChannelStates : public AoTest {
public:
	using AoTest::send;
	using AoTest::send_in_frames;

	// Waits until the channel holds BUSY periods; false if it does not within 10 s or cannot be
	// asked.
	static bool wait_busy(int busy)
	{
		auto deadline = Clock::now() + 10s;
		AoChnState state{};
		while (VOV_AO_QueryChnStat(0, 0, &state) == 0 && Clock::now() < deadline) {
			if (state.chnBusyNum == busy)
				return true;
			std::this_thread::yield();
		}
		return false;
	}
};

struct RestartCase {
	const char *name;
	// Brings the channel into its state; may leave a call waiting, and returns once it waits.
	std::function<std::optional<Waiter>(AoChannelStates &)> enter;
};

class AoRestart : public AoChannelStates, public testing::WithParamInterface<RestartCase> {};

TEST_P(AoRestart, StartsCleanAfterADeviceStopWithTheChannelOn)
{
	start_client_output();
	std::optional<Waiter> waiter = GetParam().enter(*this);
	// A call on a disabled channel fails as the stopped one does: only one still waiting at the
	// stop shows that the stop ends it.
	if (waiter) {
		ASSERT_EQ(waiter->result.wait_for(0s), std::future_status::timeout)
		        << "the call returned before the stop";
	}

	ASSERT_EQ(VOV_AO_Disable(0), 0);
	EXPECT_TRUE(logged_line("AO Ch Disable: 0:0\n"));
	EXPECT_TRUE(logged_line("EXIT AO Ch Disable: 0:0\n"));
	if (waiter) {
		ASSERT_EQ(waiter->result.wait_for(10s), std::future_status::ready);
		EXPECT_EQ(waiter->result.get(), -1);
	}

	VOVAudioPubAttr attr = client_attr();
	ASSERT_EQ(VOV_AO_SetPubAttr(0, &attr), 0);
	ASSERT_EQ(VOV_AO_Enable(0), 0);
	ASSERT_EQ(VOV_AO_EnableChn(0, 0), 0);
	AoChnState state = status();
	EXPECT_EQ(state.chnTotalNum, 20);
	EXPECT_EQ(state.chnFreeNum, 20);
	EXPECT_EQ(state.chnBusyNum, 0);
	size_t played_before = dsp_->played_size();
	// Nothing waits: nine periods go in at once without a wait, and pre-buffering holds them
	// until the tenth, as on a fresh channel.
	ASSERT_EQ(
	        send_in_frames(pcm_frame(9 * kAoRestartPeriodSamples), kAoRestartPeriodSamples, 1),
	        0);
	EXPECT_EQ(status().chnBusyNum, 9);
	EXPECT_EQ(dsp_->played_size(), played_before);
	ASSERT_EQ(send(pcm_frame(kAoRestartPeriodSamples, 9 * kAoRestartPeriodSamples * 7), 1), 0);
	EXPECT_TRUE(dsp_->wait_played(played_before + 10 * kAoRestartPeriodBytes, 10s));
}

INSTANTIATE_TEST_SUITE_P(
        States, AoRestart,
        testing::Values(
                RestartCase{"enabled",
                            [](AoChannelStates &test) -> std::optional<Waiter> {
	                            test.send(pcm_frame(kAoRestartPeriodSamples));
	                            return std::nullopt;
                            }},
                RestartCase{"paused",
                            [](AoChannelStates &) -> std::optional<Waiter> {
	                            VOV_AO_PauseChn(0, 0);
	                            return std::nullopt;
                            }},
                // The send waits for a free node of the full, paused ring; asleep, it
                // can be nowhere else.
                RestartCase{"blockedInASend",
                            [](AoChannelStates &test) -> std::optional<Waiter> {
	                            VOV_AO_PauseChn(0, 0);
	                            test.send_in_frames(pcm_frame(20 * kAoRestartPeriodSamples),
	                                                kAoRestartPeriodSamples, 1);
	                            Waiter send = run_aside([&test] {
		                            return test.send(pcm_frame(kAoRestartPeriodSamples));
	                            });
	                            wait_until_blocked(send.thread->tid, send.thread->done);
	                            return send;
                            }},
                // The flush's period of silence is queued: it waits for the paused
                // ring to drain, and counts discards from its start.
                RestartCase{"flushing",
                            [](AoChannelStates &test) -> std::optional<Waiter> {
	                            VOV_AO_PauseChn(0, 0);
	                            test.send_in_frames(pcm_frame(3 * kAoRestartPeriodSamples),
	                                                kAoRestartPeriodSamples, 1);
	                            Waiter flush =
	                                    run_aside([] { return VOV_AO_FlushChnBuf(0, 0); });
	                            EXPECT_TRUE(test.wait_busy(4));
	                            return flush;
                            }}),
        [](const auto &info) { return std::string(info.param.name); });

struct DiscardCase {
	const char *name;
	std::function<int()> discard;
};

class AoFlushDiscarded : public AoChannelStates, public testing::WithParamInterface<DiscardCase> {};

// The flush waits for a paused ring; dropping the ring's audio wakes it at once with -1.
TEST_P(AoFlushDiscarded, ReturnsMinusOneAtOnce)
{
	start_client_output();
	ASSERT_EQ(VOV_AO_PauseChn(0, 0), 0);
	ASSERT_EQ(
	        send_in_frames(pcm_frame(3 * kAoRestartPeriodSamples), kAoRestartPeriodSamples, 1),
	        0);
	Waiter flush = run_aside([] { return VOV_AO_FlushChnBuf(0, 0); });
	// The flush queues its period of silence, then waits for the drain; the discard may come
	// before or after it starts waiting, since a flush counts discards from its own start.
	ASSERT_TRUE(wait_busy(4));

	auto start = Clock::now();
	EXPECT_EQ(GetParam().discard(), 0);
	ASSERT_EQ(flush.result.wait_for(10s), std::future_status::ready);
	EXPECT_EQ(flush.result.get(), -1);
	// Woken, not timed out after its 5 s: the flush returns within the time a woken thread
	// takes to run (well below 100 ms on an idle machine; the bound leaves room for a fully
	// loaded one). When the flush left against a disable's return is not measured: the flush's
	// own thread may be held up between leaving the library and reading the clock.
	EXPECT_LT(flush.returned_at.get() - start, 1s);
	EXPECT_FALSE(logged_line("_ao_flush_wait timeout\n"));
}

INSTANTIATE_TEST_SUITE_P(
        Discards, AoFlushDiscarded,
        testing::Values(DiscardCase{"channelDisable", [] { return VOV_AO_DisableChn(0, 0); }},
                        DiscardCase{"deviceDisable", [] { return VOV_AO_Disable(0); }},
                        DiscardCase{"clear", [] { return VOV_AO_ClearChnBuf(0, 0); }}),
        [](const auto &info) { return std::string(info.param.name); });

TEST_F(AoTest, ARateTheDriverRefusesFailsTheDeviceStart)
{
	VOVAudioPubAttr attr = client_attr();
	attr.samplerate = 22050;
	attr.numPerFrm = 882; // 40 ms
	ASSERT_EQ(VOV_AO_SetPubAttr(0, &attr), 0);
	EXPECT_EQ(VOV_AO_Enable(0), -1);
	EXPECT_TRUE(logged_line("ao set play samplerate error!!\n"));
	EXPECT_TRUE(logged_line("__ao_dev_init failed.\n"));
}

} // namespace
} // namespace zercam::test
