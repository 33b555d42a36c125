// The play thread against the paced simulated device: pre-buffering, levels, pacing, a full
// ring, pause, clear and flush.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <future>
#include <thread>
#include <vector>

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

TEST_F(AoTest, NothingPlaysUntilHalfTheRingIsQueued)
{
	start_client_output();
	// Nine periods in 640-byte frames: each second frame completes one.
	ASSERT_EQ(send_in_frames(pattern(9 * kPeriodSamples), 320), 0);
	std::this_thread::sleep_for(300ms);
	EXPECT_EQ(dsp_->played_size(), 0u);
	AoChnState state = status();
	EXPECT_EQ(state.chnBusyNum, 9);
	EXPECT_EQ(state.chnFreeNum, 11);

	ASSERT_EQ(send_in_frames(pattern(kPeriodSamples, 9 * kPeriodSamples * 7), 320), 0);
	EXPECT_TRUE(dsp_->wait_played(kPeriodBytes, 2s));
}

TEST_F(AoTest, WithTheCacheSwitchOffEachPeriodPlaysAtOnce)
{
	start_client_output();
	ASSERT_EQ(VOV_AO_CacheSwitch(0, 0, 0), 0);
	ASSERT_EQ(send(pattern(kPeriodSamples)), 0);
	EXPECT_TRUE(dsp_->wait_played(kPeriodBytes, 2s));
}

TEST_F(AoTest, AFrameFillingTheRestOfThePeriodQueuesItAndEmptiesTheBuffer)
{
	start_client_output();
	ASSERT_EQ(VOV_AO_PauseChn(0, 0), 0);
	ASSERT_EQ(send(pattern(200)), 0);
	EXPECT_EQ(status().chnBusyNum, 0);
	ASSERT_EQ(send(pattern(440, 200 * 7)), 0);
	EXPECT_EQ(status().chnBusyNum, 1);
	ASSERT_EQ(send(pattern(639)), 0);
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

class AoSoftMute : public AoTest, public testing::WithParamInterface<RampCase> {};

// Ramp steps are taken at send time, so the played levels show every step in order, late by
// the queue's depth.
TEST_P(AoSoftMute, PlayedLevelsShowEveryRampStep)
{
	constexpr int16_t kLevel = 10000;
	start_client_output();
	std::vector<int16_t> expected{kLevel};
	if (GetParam().mute) {
		for (int v = 60; v >= -29; v -= 3)
			expected.push_back(scaled(kLevel, volume_gain(v)));
		expected.push_back(0);
	} else {
		for (int v = -30; v < 60; v += 3)
			expected.push_back(scaled(kLevel, volume_gain(v)));
		expected.push_back(kLevel);
	}
	// Merge the first step with the level before the ramp when they are equal.
	if (expected[1] == expected[0])
		expected.erase(expected.begin());

	ASSERT_EQ(send_in_frames(constant(20 * kPeriodSamples, kLevel), kPeriodSamples), 0);
	auto start = Clock::now();
	ASSERT_EQ(GetParam().mute ? VOV_AO_Soft_Mute(0, 0) : VOV_AO_Soft_UNMute(0, 0), 0);
	// 30 steps of 150 ms, then some periods at the final level.
	while (Clock::now() - start < 5s)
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

TEST_F(AoTest, TwoSecondsOfBlockingSendsPlayInTwoSecondsWithoutUnderrun)
{
	start_client_output();
	constexpr size_t kSamples = 2 * 16000;
	ASSERT_EQ(send_in_frames(pattern(kSamples), kPeriodSamples / 2), 0);
	ASSERT_TRUE(dsp_->wait_played(kSamples * 2, 5s));
	auto events = dsp_->events();
	auto first_write = std::find_if(events.begin(), events.end(), [](const auto &e) {
		return e.what.rfind("write", 0) == 0;
	});
	ASSERT_NE(first_write, events.end());
	double seconds =
	        std::chrono::duration<double>(dsp_->play_end() - first_write->when).count();
	EXPECT_NEAR(seconds, 2.0, 0.2);
	EXPECT_EQ(dsp_->underruns(), 0);
	EXPECT_EQ(as_samples(dsp_->played()), pattern(kSamples));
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
		dsp_->inject_write_fault({0, EIO, 1500ms}, 1);
		ASSERT_EQ(send(pattern(kPeriodSamples)), 0);
		held = 1;
	} else {
		ASSERT_EQ(VOV_AO_PauseChn(0, 0), 0);
	}
	for (int i = held; i < 20; i++)
		ASSERT_EQ(send(pattern(kPeriodSamples), 1), 0) << i;
	EXPECT_EQ(status().chnFreeNum, 0);
	EXPECT_EQ(status().chnBusyNum, 20);
	EXPECT_EQ(send(pattern(kPeriodSamples), 1), -1);

	auto blocked =
	        std::async(std::launch::async, [this] { return send(pattern(kPeriodSamples)); });
	EXPECT_EQ(blocked.wait_for(300ms), std::future_status::timeout);
	if (!GetParam().stall) {
		ASSERT_EQ(VOV_AO_ResumeChn(0, 0), 0);
	}
	ASSERT_EQ(blocked.wait_for(5s), std::future_status::ready);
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
	ASSERT_EQ(send_in_frames(pattern(20 * kPeriodSamples), kPeriodSamples), 0);
	ASSERT_TRUE(dsp_->wait_played(kPeriodBytes, 2s));
	auto start = Clock::now();
	ASSERT_EQ(VOV_AO_PauseChn(0, 0), 0);
	EXPECT_LT(Clock::now() - start, 1s);
	// The period in flight and the device buffer play out, however long a loaded machine takes.
	size_t paused_at = dsp_->played_size();
	for (auto deadline = Clock::now() + 3s; Clock::now() < deadline;) {
		std::this_thread::sleep_for(150ms);
		size_t now_played = dsp_->played_size();
		if (now_played == paused_at)
			break;
		paused_at = now_played;
	}
	std::this_thread::sleep_for(300ms);
	EXPECT_EQ(dsp_->played_size(), paused_at);
	EXPECT_LT(paused_at, 20 * kPeriodBytes);
	EXPECT_GT(status().chnBusyNum, 0);

	ASSERT_EQ(VOV_AO_ResumeChn(0, 0), 0);
	ASSERT_EQ(VOV_AO_FlushChnBuf(0, 0), 0);
	auto played = as_samples(dsp_->played());
	played.resize(20 * kPeriodSamples);
	EXPECT_EQ(played, pattern(20 * kPeriodSamples));
}

TEST_F(AoTest, ClearDropsQueuedPeriodsAndFlushesTheDevice)
{
	start_client_output();
	ASSERT_EQ(VOV_AO_PauseChn(0, 0), 0);
	ASSERT_EQ(send_in_frames(pattern(5 * kPeriodSamples + 100), kPeriodSamples), 0);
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
	auto tail = pattern(5 * kPeriodSamples + 100);
	EXPECT_TRUE(std::equal(tail.end() - 100, tail.end(), played.begin()));
}

TEST_F(AoTest, ClearDuringAWriteKeepsTheCountsWhole)
{
	start_client_output();
	ASSERT_EQ(VOV_AO_CacheSwitch(0, 0, 0), 0);
	dsp_->inject_write_fault({0, EIO, 800ms}, 1);
	ASSERT_EQ(send(pattern(kPeriodSamples)), 0);
	std::this_thread::sleep_for(100ms); // the play thread is inside the stalled write
	for (int i = 0; i < 3; i++)
		ASSERT_EQ(send(pattern(kPeriodSamples)), 0);
	ASSERT_EQ(VOV_AO_ClearChnBuf(0, 0), 0);
	AoChnState state = status();
	EXPECT_EQ(state.chnFreeNum + state.chnBusyNum, 20);
	EXPECT_EQ(state.chnBusyNum, 1);
	// A flush afterwards sees the busy count reach 0 and does not wait for its time-out.
	auto start = Clock::now();
	ASSERT_EQ(VOV_AO_FlushChnBuf(0, 0), 0);
	EXPECT_LT(Clock::now() - start, 4s);
	EXPECT_FALSE(logged_line("_ao_flush_wait timeout\n"));
	state = status();
	EXPECT_EQ(state.chnFreeNum, 20);
	EXPECT_EQ(state.chnBusyNum, 0);
}

TEST_F(AoTest, FlushPadsThePartialPeriodAndSyncsTheDevice)
{
	start_client_output();
	auto input = pattern(kPeriodSamples + kPeriodSamples / 2);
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
	ASSERT_EQ(send_in_frames(pattern(19 * kPeriodSamples), kPeriodSamples, 1), 0);
	// The flush takes the last free node and waits in vain for the paused ring to drain.
	ASSERT_EQ(VOV_AO_FlushChnBuf(0, 0), 0);
	EXPECT_TRUE(logged_line("_ao_flush_wait timeout\n"));
	auto blocked =
	        std::async(std::launch::async, [this] { return send(pattern(kPeriodSamples)); });
	EXPECT_EQ(blocked.wait_for(5500ms), std::future_status::timeout);
	EXPECT_TRUE(logged_line("Audio Out Send Wait timeout\n"));
	ASSERT_EQ(VOV_AO_ResumeChn(0, 0), 0);
	EXPECT_EQ(blocked.get(), 0);
}

} // namespace
} // namespace zercam::test
