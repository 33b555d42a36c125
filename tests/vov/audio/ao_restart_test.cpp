// A device stopped with its channel still on, in each state the channel can be in, starts again
// clean; a flush waiting for the ring to drain learns at once that its audio was dropped.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <future>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "tests/vov/audio/ao_fixture.h"
#include "vov_audio.h"

namespace zercam::test {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr size_t kAoRestartPeriodSamples = 640;
constexpr size_t kAoRestartPeriodBytes = kAoRestartPeriodSamples * 2;

// A blocking send or a flush left running in another thread when the device stops.
struct Waiter {
	std::future<int> result;
	std::future<Clock::time_point> returned_at;
};

template <class Call>
Waiter run_aside(Call call)
{
	auto returned = std::make_shared<std::promise<Clock::time_point>>();
	Waiter waiter;
	waiter.returned_at = returned->get_future();
	waiter.result = std::async(std::launch::async, [call, returned] {
		int result = call();
		returned->set_value(Clock::now());
		return result;
	});
	return waiter;
}

struct RestartCase {
	const char *name;
	// Brings the channel into its state; may leave a call waiting.
	std::function<std::optional<Waiter>(AoTest &)> enter;
};

class AoRestart : public AoTest, public testing::WithParamInterface<RestartCase> {
public:
	using AoTest::send;
	using AoTest::send_in_frames;
};

TEST_P(AoRestart, StartsCleanAfterADeviceStopWithTheChannelOn)
{
	start_client_output();
	std::optional<Waiter> waiter = GetParam().enter(*this);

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
                            [](AoTest &t) -> std::optional<Waiter> {
	                            static_cast<AoRestart &>(t).send(
	                                    pcm_frame(kAoRestartPeriodSamples));
	                            return std::nullopt;
                            }},
                RestartCase{"paused",
                            [](AoTest &) -> std::optional<Waiter> {
	                            VOV_AO_PauseChn(0, 0);
	                            return std::nullopt;
                            }},
                RestartCase{"blockedInASend",
                            [](AoTest &t) -> std::optional<Waiter> {
	                            auto &test = static_cast<AoRestart &>(t);
	                            VOV_AO_PauseChn(0, 0);
	                            test.send_in_frames(pcm_frame(20 * kAoRestartPeriodSamples),
	                                                kAoRestartPeriodSamples, 1);
	                            return run_aside([&test] {
		                            return test.send(pcm_frame(kAoRestartPeriodSamples));
	                            });
                            }},
                RestartCase{"flushing",
                            [](AoTest &t) -> std::optional<Waiter> {
	                            auto &test = static_cast<AoRestart &>(t);
	                            VOV_AO_PauseChn(0, 0);
	                            test.send_in_frames(pcm_frame(3 * kAoRestartPeriodSamples),
	                                                kAoRestartPeriodSamples, 1);
	                            return run_aside([] { return VOV_AO_FlushChnBuf(0, 0); });
                            }}),
        [](const auto &info) { return std::string(info.param.name); });

struct DiscardCase {
	const char *name;
	std::function<int()> discard;
};

class AoFlushDiscarded : public AoTest, public testing::WithParamInterface<DiscardCase> {};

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
	auto deadline = Clock::now() + 10s;
	while (status().chnBusyNum != 4 && Clock::now() < deadline)
		std::this_thread::yield();
	ASSERT_EQ(status().chnBusyNum, 4);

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
