// The play thread against the paced simulated device: pre-buffering, levels, pacing, a full
// ring, pause, clear and flush.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <future>
#include <mutex>
#include <thread>
#include <vector>

#include "src/vov/audio/ao_ops.h"
#include "src/vov/audio/ao_state.h"
#include "src/vov/audio/gain_ramp.h"
#include "tests/support/capture.h"
#include "tests/support/task_watch.h"
#include "tests/vov/audio/ao_fixture.h"
#include "vov_audio.h"

namespace zercam::test {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr size_t kPeriodSamples = 640; // client set-up: 40 ms at 16000 Hz
constexpr size_t kPeriodBytes = kPeriodSamples * 2;

// The volume law: 0.5-dB steps, 60 is unity.
double volume_gain(int volume)
{
	return std::pow(10.0, (volume * 0.5 - 30) / 20);
}

int16_t scaled(int16_t sample, double gain)
{
	double value = std::trunc(sample * gain);
	return static_cast<int16_t>(std::max(-32767.0, std::min(32767.0, value)));
}

std::vector<int16_t> constant(size_t count, int16_t level)
{
	return std::vector<int16_t>(count, level);
}

// The level of each played period, with repeats of the same level merged.
std::vector<int16_t> period_levels(const std::vector<int16_t> &played)
{
	std::vector<int16_t> levels;
	for (size_t at = 0; at + kPeriodSamples <= played.size(); at += kPeriodSamples)
		if (levels.empty() || levels.back() != played[at])
			levels.push_back(played[at]);
	return levels;
}

// Wakes the play thread and waits until it has looked at the ring and waits again: what it would
// play of the periods queued before the call has gone to the device by then. The kernel's count
// of the thread's sleeps tells the wait after this wake-up from earlier ones; nothing else takes
// the lock meanwhile, so the thread sleeps nowhere else. A wake-up that finds the thread still
// looking, or not yet started (it names itself first), is lost harmlessly: that look, too, comes
// after the periods were queued.
void wait_until_player_looked_again()
{
	auto &ao = vov::audio::ao();
	auto deadline = Clock::now() + 10s;
	pid_t player = 0;
	while ((player = thread_named("ao-_ao_play_thread")) == 0) {
		ASSERT_LT(Clock::now(), deadline) << "no play thread";
		std::this_thread::yield();
	}
	long slept = voluntary_switches(player);
	ao.play_cond.notify_all();
	for (;;) {
		if (voluntary_switches(player) > slept) {
			std::lock_guard lock(ao.global);
			if (ao.dev.player_waiting)
				return;
		}
		ASSERT_LT(Clock::now(), deadline) << "the play thread did not wait again";
		std::this_thread::yield();
	}
}

TEST_F(AoTest, NothingPlaysUntilHalfTheRingIsQueued)
{
	start_client_output();
	// Nine periods in 640-byte frames: each second frame completes one.
	ASSERT_EQ(send_in_frames(pcm_frame(9 * kPeriodSamples), 320), 0);
	wait_until_player_looked_again();
	EXPECT_EQ(dsp_->received(), 0u);
	EXPECT_EQ(dsp_->played_size(), 0u);
	AoChnState state = status();
	EXPECT_EQ(state.chnBusyNum, 9);
	EXPECT_EQ(state.chnFreeNum, 11);

	ASSERT_EQ(send_in_frames(pcm_frame(kPeriodSamples, 9 * kPeriodSamples * 7), 320), 0);
	EXPECT_TRUE(dsp_->wait_played(kPeriodBytes, 10s));
}

TEST_F(AoTest, WithTheCacheSwitchOffEachPeriodPlaysAtOnce)
{
	start_client_output();
	ASSERT_EQ(VOV_AO_CacheSwitch(0, 0, 0), 0);
	ASSERT_EQ(send(pcm_frame(kPeriodSamples)), 0);
	EXPECT_TRUE(dsp_->wait_played(kPeriodBytes, 10s));
}

TEST_F(AoTest, AFrameFillingTheRestOfThePeriodQueuesItAndEmptiesTheBuffer)
{
	start_client_output();
	ASSERT_EQ(VOV_AO_PauseChn(0, 0), 0);
	ASSERT_EQ(send(pcm_frame(200)), 0);
	EXPECT_EQ(status().chnBusyNum, 0);
	ASSERT_EQ(send(pcm_frame(440, 200 * 7)), 0);
	EXPECT_EQ(status().chnBusyNum, 1);
	ASSERT_EQ(send(pcm_frame(639)), 0);
	EXPECT_EQ(status().chnBusyNum, 1);
}

struct LevelCase {
	const char *name;
	int volume;
	bool muted;
};

class AoLevel : public AoTest, public testing::WithParamInterface<LevelCase> {};

TEST_P(AoLevel, PlayedSamplesFollowTheVolumeRuleExactly)
{
	start_client_output();
	ASSERT_EQ(VOV_AO_CacheSwitch(0, 0, 0), 0);
	ASSERT_EQ(VOV_AO_SetVol(0, 0, GetParam().volume), 0);
	if (GetParam().muted) {
		ASSERT_EQ(VOV_AO_SetVolMute(0, 0, 1), 0);
	}
	double gain =
	        GetParam().muted || GetParam().volume <= -30 ? 0.0 : volume_gain(GetParam().volume);
	std::vector<int16_t> input(3 * kPeriodSamples + 100);
	for (size_t i = 0; i < input.size(); i++)
		input[i] = static_cast<int16_t>((static_cast<int>(i) * 997) % 65536 - 32768);
	ASSERT_EQ(send_in_frames(input, kPeriodSamples), 0);
	ASSERT_EQ(VOV_AO_FlushChnBuf(0, 0), 0);

	std::vector<int16_t> expected;
	for (int16_t sample : input)
		expected.push_back(scaled(sample, gain));
	// The flush pads the partial period with silence.
	expected.resize(4 * kPeriodSamples, 0);
	EXPECT_EQ(as_samples(dsp_->played()), expected);
}

INSTANTIATE_TEST_SUITE_P(
        Table, AoLevel,
        testing::Values(LevelCase{"unity", 60, false}, LevelCase{"minus3dB", 54, false},
                        LevelCase{"plusHalfdB", 61, false}, LevelCase{"plus30dB", 120, false},
                        LevelCase{"silent", -30, false}, LevelCase{"muted", 60, true},
                        LevelCase{"lowest", -29, false}),
        [](const auto &info) { return std::string(info.param.name); });

TEST_F(AoTest, MuteThenUnmuteRestoresTheLastVolume)
{
	start_client_output();
	ASSERT_EQ(VOV_AO_CacheSwitch(0, 0, 0), 0);
	ASSERT_EQ(VOV_AO_SetVol(0, 0, 54), 0);
	ASSERT_EQ(VOV_AO_SetVolMute(0, 0, 1), 0);
	ASSERT_EQ(send(constant(kPeriodSamples, 10000)), 0);
	ASSERT_EQ(VOV_AO_SetVolMute(0, 0, 0), 0);
	ASSERT_EQ(send(constant(kPeriodSamples, 10000)), 0);
	ASSERT_EQ(VOV_AO_FlushChnBuf(0, 0), 0);
	auto played = as_samples(dsp_->played());
	ASSERT_GE(played.size(), 2 * kPeriodSamples);
	EXPECT_EQ(played[0], 0);
	EXPECT_EQ(played[kPeriodSamples], scaled(10000, volume_gain(54)));
}

struct RampCase {
	const char *name;
	bool mute;
};

// Takes the ramp one step at a time: a step waits until the test releases it.
class ManualStepClock : public vov::audio::GainRamp::StepClock {
public:
	bool wait(plat::StoppableThread &thread, std::chrono::milliseconds) override
	{
		std::unique_lock lock(mutex_);
		waiting_ = true;
		changed_.notify_all();
		bool released =
		        changed_.wait(lock, thread.stop_token(), [this] { return releases_ > 0; });
		waiting_ = false;
		if (released)
			releases_--;
		return released;
	}

	// Waits until the ramp has set its next gain and waits for its step; false on time-out.
	bool wait_for_step()
	{
		std::unique_lock lock(mutex_);
		return changed_.wait_for(lock, 10s, [this] { return waiting_ && releases_ == 0; });
	}

	void release()
	{
		std::lock_guard lock(mutex_);
		releases_++;
		changed_.notify_all();
	}

private:
	std::mutex mutex_;
	std::condition_variable_any changed_;
	bool waiting_ = false;
	int releases_ = 0;
};

class AoSoftMute : public AoTest, public testing::WithParamInterface<RampCase> {
protected:
	void SetUp() override
	{
		AoTest::SetUp();
		vov::audio::GainRamp::use_step_clock(&clock_);
	}
	void TearDown() override
	{
		AoTest::TearDown();
		vov::audio::GainRamp::use_step_clock(nullptr);
	}

	ManualStepClock clock_;
};

// Ramp steps are taken at send time: one period sent per step shows every step in order, late by
// the queue's depth.
TEST_P(AoSoftMute, PlayedLevelsShowEveryRampStep)
{
	constexpr int16_t kLevel = 10000;
	dsp_->set_time_scale(8);
	start_client_output();
	std::vector<int16_t> expected{kLevel};
	std::vector<int> volumes;
	if (GetParam().mute) {
		for (int v = 60; v >= -29; v -= 3)
			volumes.push_back(v);
	} else {
		for (int v = -30; v < 60; v += 3)
			volumes.push_back(v);
	}
	for (int v : volumes)
		expected.push_back(scaled(kLevel, volume_gain(v)));
	expected.push_back(GetParam().mute ? 0 : kLevel);
	expected.erase(std::unique(expected.begin(), expected.end()), expected.end());

	ASSERT_EQ(send_in_frames(constant(20 * kPeriodSamples, kLevel), kPeriodSamples), 0);
	ASSERT_EQ(GetParam().mute ? VOV_AO_Soft_Mute(0, 0) : VOV_AO_Soft_UNMute(0, 0), 0);
	for (size_t step = 0; step < volumes.size(); step++) {
		ASSERT_TRUE(clock_.wait_for_step()) << step;
		ASSERT_EQ(send(constant(kPeriodSamples, kLevel)), 0);
		clock_.release();
	}
	// The ramp sets its final gain and ends.
	vov::audio::stop_soft_mute();
	ASSERT_EQ(send(constant(kPeriodSamples, kLevel)), 0);
	ASSERT_EQ(VOV_AO_FlushChnBuf(0, 0), 0);
	auto levels = period_levels(as_samples(dsp_->played()));
	if (!GetParam().mute && !levels.empty() && levels.back() == 0)
		levels.pop_back(); // the flush's silent period
	EXPECT_EQ(levels, expected);
}

INSTANTIATE_TEST_SUITE_P(Ramps, AoSoftMute,
                         testing::Values(RampCase{"mute", true}, RampCase{"unmute", false}),
                         [](const auto &info) { return std::string(info.param.name); });

// The device plays on a clock the test moves 10 ms at a time, whenever audio output has handed
// it all it can (a write waits for room) and the sender is ahead (the ring is full, or all is
// sent), as on an idle machine: so the played time shows the pacing of the play thread, not the
// machine's load. A sender starved by the load would otherwise let the ring run dry, and playback
// would pre-buffer again.
TEST_F(AoTest, TwoSecondsOfBlockingSendsPlayInTwoSecondsWithoutUnderrun)
{
	dsp_->use_virtual_clock();
	start_client_output();
	constexpr size_t kSamples = 2 * 16000;
	std::mutex mutex;
	std::condition_variable sent;
	bool all_sent = false;
	auto sender = std::async(std::launch::async, [&] {
		auto pcm = pcm_frame(kSamples);
		int result = 0;
		for (size_t at = 0; at < kSamples && result == 0; at += kPeriodSamples / 2) {
			result = send({pcm.begin() + static_cast<long>(at),
			               pcm.begin() + static_cast<long>(at + kPeriodSamples / 2)});
			std::lock_guard lock(mutex);
			all_sent = result != 0 || at + kPeriodSamples / 2 >= kSamples;
			sent.notify_all();
		}
		return result;
	});
	// However the test ends, the clock runs on until the sender is through.
	struct RunClockToTheEnd {
		plat::sim::SoundDevice &dsp;
		std::future<int> &sender;
		~RunClockToTheEnd()
		{
			while (sender.valid() && sender.wait_for(1ms) != std::future_status::ready)
				dsp.advance_clock(100ms);
		}
	} run_out{*dsp_, sender};
	auto start = dsp_->now();
	while (dsp_->played_size() < kSamples * 2) {
		ASSERT_TRUE(dsp_->wait_write_waiting(10s, kSamples * 2));
		// Each send that returns wakes this wait; the play thread, waiting in the device,
		// frees no period until the clock moves.
		std::unique_lock lock(mutex);
		ASSERT_TRUE(sent.wait_for(lock, 10s,
		                          [&] { return all_sent || status().chnFreeNum == 0; }));
		lock.unlock();
		dsp_->advance_clock(10ms);
	}
	EXPECT_EQ(sender.get(), 0);
	EXPECT_EQ(dsp_->now() - start, 2s);
	EXPECT_EQ(dsp_->underruns(), 0);
	EXPECT_EQ(as_samples(dsp_->played()), pcm_frame(kSamples));
}

struct FullRingCase {
	const char *name;
	bool stall; // the device holds one period in a long write instead of a paused channel
};

class AoFullRing : public AoTest, public testing::WithParamInterface<FullRingCase> {};

TEST_P(AoFullRing, RefusesANonBlockingSendAndResumesABlockingOne)
{
	start_client_output();
	ASSERT_EQ(VOV_AO_CacheSwitch(0, 0, 0), 0);
	int held = 0;
	if (GetParam().stall) {
		dsp_->hold_writes(true);
		ASSERT_EQ(send(pcm_frame(kPeriodSamples)), 0);
		ASSERT_TRUE(dsp_->wait_write_waiting(10s));
		held = 1;
	} else {
		ASSERT_EQ(VOV_AO_PauseChn(0, 0), 0);
	}
	for (int i = held; i < 20; i++)
		ASSERT_EQ(send(pcm_frame(kPeriodSamples), 1), 0) << i;
	EXPECT_EQ(status().chnFreeNum, 0);
	EXPECT_EQ(status().chnBusyNum, 20);
	EXPECT_EQ(send(pcm_frame(kPeriodSamples), 1), -1);

	auto blocked =
	        std::async(std::launch::async, [this] { return send(pcm_frame(kPeriodSamples)); });
	EXPECT_EQ(blocked.wait_for(300ms), std::future_status::timeout);
	if (GetParam().stall)
		dsp_->hold_writes(false);
	else
		ASSERT_EQ(VOV_AO_ResumeChn(0, 0), 0);
	ASSERT_EQ(blocked.wait_for(10s), std::future_status::ready);
	EXPECT_EQ(blocked.get(), 0);
}

INSTANTIATE_TEST_SUITE_P(Causes, AoFullRing,
                         testing::Values(FullRingCase{"paused", false},
                                         FullRingCase{"stalled", true}),
                         [](const auto &info) { return std::string(info.param.name); });

TEST_F(AoTest, PauseStopsPlaybackAndResumeContinuesIt)
{
	start_client_output();
	ASSERT_EQ(VOV_AO_CacheSwitch(0, 0, 0), 0);
	ASSERT_EQ(send_in_frames(pcm_frame(20 * kPeriodSamples), kPeriodSamples), 0);
	ASSERT_TRUE(dsp_->wait_played(kPeriodBytes, 10s));
	int paused = -1;
	EXPECT_EQ(printed_by([&] { paused = VOV_AO_PauseChn(0, 0); }), "");
	ASSERT_EQ(paused, 0);
	// Once the pause is acknowledged nothing more is written: what the device holds plays out.
	size_t paused_at = dsp_->received();
	ASSERT_TRUE(dsp_->wait_played(paused_at, 10s));
	wait_until_player_looked_again();
	EXPECT_EQ(dsp_->received(), paused_at);
	EXPECT_EQ(dsp_->played_size(), paused_at);
	EXPECT_LT(paused_at, 20 * kPeriodBytes);
	EXPECT_GT(status().chnBusyNum, 0);

	ASSERT_EQ(VOV_AO_ResumeChn(0, 0), 0);
	ASSERT_EQ(VOV_AO_FlushChnBuf(0, 0), 0);
	auto played = as_samples(dsp_->played());
	played.resize(20 * kPeriodSamples);
	EXPECT_EQ(played, pcm_frame(20 * kPeriodSamples));
}

TEST_F(AoTest, ClearDropsQueuedPeriodsAndFlushesTheDevice)
{
	start_client_output();
	ASSERT_EQ(VOV_AO_PauseChn(0, 0), 0);
	ASSERT_EQ(send_in_frames(pcm_frame(5 * kPeriodSamples + 100), kPeriodSamples), 0);
	EXPECT_EQ(status().chnBusyNum, 5);
	ASSERT_EQ(VOV_AO_ClearChnBuf(0, 0), 0);
	AoChnState state = status();
	EXPECT_EQ(state.chnFreeNum, 20);
	EXPECT_EQ(state.chnBusyNum, 0);
	EXPECT_THAT(dsp_->event_texts(), testing::Contains("flush 0"));
	// The partial period survives the clear and plays with the flush.
	ASSERT_EQ(VOV_AO_ResumeChn(0, 0), 0);
	ASSERT_EQ(VOV_AO_FlushChnBuf(0, 0), 0);
	auto played = as_samples(dsp_->played());
	ASSERT_EQ(played.size(), kPeriodSamples);
	auto tail = pcm_frame(5 * kPeriodSamples + 100);
	EXPECT_TRUE(std::equal(tail.end() - 100, tail.end(), played.begin()));
}

TEST_F(AoTest, ClearDuringAWriteKeepsTheCountsWhole)
{
	start_client_output();
	ASSERT_EQ(VOV_AO_CacheSwitch(0, 0, 0), 0);
	dsp_->hold_writes(true);
	ASSERT_EQ(send(pcm_frame(kPeriodSamples)), 0);
	ASSERT_TRUE(dsp_->wait_write_waiting(10s)); // the play thread is inside the held write
	for (int i = 0; i < 3; i++)
		ASSERT_EQ(send(pcm_frame(kPeriodSamples)), 0);
	ASSERT_EQ(VOV_AO_ClearChnBuf(0, 0), 0);
	AoChnState state = status();
	EXPECT_EQ(state.chnFreeNum + state.chnBusyNum, 20);
	EXPECT_EQ(state.chnBusyNum, 1);
	dsp_->hold_writes(false);
	// A flush afterwards sees the busy count reach 0 and does not wait for its time-out.
	ASSERT_EQ(VOV_AO_FlushChnBuf(0, 0), 0);
	EXPECT_FALSE(logged_line("_ao_flush_wait timeout\n"));
	state = status();
	EXPECT_EQ(state.chnFreeNum, 20);
	EXPECT_EQ(state.chnBusyNum, 0);
}

TEST_F(AoTest, FlushPadsThePartialPeriodAndSyncsTheDevice)
{
	start_client_output();
	auto input = pcm_frame(kPeriodSamples + kPeriodSamples / 2);
	ASSERT_EQ(send_in_frames(input, kPeriodSamples / 2), 0);
	ASSERT_EQ(VOV_AO_FlushChnBuf(0, 0), 0);
	auto expected = input;
	expected.resize(2 * kPeriodSamples, 0);
	EXPECT_EQ(as_samples(dsp_->played()), expected);
	EXPECT_EQ(dsp_->event_texts().back(), "sync 0");
	EXPECT_EQ(status().chnBusyNum, 0);
}

TEST_F(AoTest, FlushWithNothingPendingPlaysOnePeriodOfSilence)
{
	start_client_output();
	ASSERT_EQ(VOV_AO_FlushChnBuf(0, 0), 0);
	EXPECT_EQ(dsp_->played(), std::vector<uint8_t>(kPeriodBytes, 0));
}

TEST_F(AoTest, RefusedSyncFailsTheFlush)
{
	start_client_output();
	dsp_->fail_request(plat::sound::SNDCTL_EXT_SYNC_STREAM, EIO);
	EXPECT_EQ(VOV_AO_FlushChnBuf(0, 0), -1);
	EXPECT_TRUE(logged_line("Ao Device set SNDCTL_EXT_SYNC_STREAM error.\n"));
	EXPECT_TRUE(logged_line("err: Input/output error\n"));
	EXPECT_TRUE(logged_line("ao dev flushchn buf error!!.\n"));
}

} // namespace
} // namespace zercam::test

namespace zercam::test {
namespace {

TEST_F(AoTest, WaitsLogTheirTimeOutsAndGoOn)
{
	start_client_output();
	ASSERT_EQ(VOV_AO_PauseChn(0, 0), 0);
	ASSERT_EQ(send_in_frames(pcm_frame(19 * kPeriodSamples), kPeriodSamples, 1), 0);
	// The flush takes the last free node and waits in vain for the paused ring to drain.
	ASSERT_EQ(VOV_AO_FlushChnBuf(0, 0), 0);
	EXPECT_TRUE(logged_line("_ao_flush_wait timeout\n"));
	auto blocked =
	        std::async(std::launch::async, [this] { return send(pcm_frame(kPeriodSamples)); });
	EXPECT_EQ(blocked.wait_for(5500ms), std::future_status::timeout);
	EXPECT_TRUE(logged_line("Audio Out Send Wait timeout\n"));
	ASSERT_EQ(VOV_AO_ResumeChn(0, 0), 0);
	EXPECT_EQ(blocked.get(), 0);
}

} // namespace
} // namespace zercam::test
