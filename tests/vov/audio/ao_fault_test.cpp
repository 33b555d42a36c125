// Device write faults, senders caught by a channel or device stop, and frame-size changes while
// the channel runs: each ends in bounded time with the ring intact.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/capture.h"
#include "tests/support/child_deadline.h"
#include "tests/vov/audio/ao_fixture.h"
#include "vov_audio.h"

namespace zercam::test {
namespace {

using namespace std::chrono_literals;

// Runs channel 0 of the audio output against a simulated sound device that refuses, cuts short or
// holds writes, then checks the samples that reached it, the log and the ring's counts. A send
// queues periods of 640 samples (1280 bytes), the play thread writes them to the device, and a
// flush or a disable ends the run. Faults and holds are armed before the first send, since with
// the cache switch off the play thread may take a period as soon as it is queued.
constexpr size_t kAoFaultPeriodSamples = 640;

struct WriteFaultCase {
	const char *name;
	plat::sim::DeviceFaults::PartialWrite fault;
	// Four interrupted writes lose the period while one does not, so the writer retries and gives
	// up by the fourth.
	int times;
	// Whether the first period is abandoned (played bytes lose it) with the error line.
	bool first_period_lost;
	const char *printed; // on standard output, or empty
};

class AoWriteFault : public AoTest, public testing::WithParamInterface<WriteFaultCase> {};

TEST_P(AoWriteFault, PlaysOnOrAbandonsThePeriodWithoutSpinning)
{
	const WriteFaultCase &c = GetParam();
	start_client_output();
	// With the cache switch on, playback starts at half the ring, ten periods, and the four sent
	// here would wait for the flush.
	ASSERT_EQ(VOV_AO_CacheSwitch(0, 0, 0), 0);
	dsp_->faults().write_partly(c.fault, c.times);
	auto input = pcm_frame(4 * kAoFaultPeriodSamples);
	int sent = -1, flushed = -1;
	// A send returns once its period is queued, while the write happens on the play thread. The
	// flush belongs inside the capture because it waits for the ring to drain, and with it for the
	// error lines.
	std::string printed = printed_by([&] {
		sent = send_in_frames(input, kAoFaultPeriodSamples);
		flushed = VOV_AO_FlushChnBuf(0, 0);
	});
	ASSERT_EQ(sent, 0);
	ASSERT_EQ(flushed, 0);

	auto expected = input;
	if (c.first_period_lost)
		expected.erase(expected.begin(), expected.begin() + kAoFaultPeriodSamples);
	// A flush with no partial period pending still plays one period of silence: 2560 samples sent
	// give 3200 played, or 2560 when the first period is lost.
	expected.resize(expected.size() + kAoFaultPeriodSamples, 0);
	EXPECT_EQ(as_samples(dsp_->played()), expected);
	EXPECT_EQ(logged_line("write aofd error\n"), c.first_period_lost);
	EXPECT_THAT(printed, testing::HasSubstr(c.printed));
	AoChnState state = status();
	// An abandoned period has to give its place back too, or the ring would shrink with each
	// fault.
	EXPECT_EQ(state.chnFreeNum, 20);
	EXPECT_EQ(state.chnBusyNum, 0);
}

// Writes cut to 256 bytes need five to finish a period of 1280. The count decides over the error:
// EIO with 1280 bytes keeps the period, EIO with 0 loses it.
INSTANTIATE_TEST_SUITE_P(
        Table, AoWriteFault,
        testing::Values(
                WriteFaultCase{"short", {256, 0, 0ms}, -1, false, ""},
                WriteFaultCase{"zero", {0, 0, 0ms}, 1, true, ""},
                WriteFaultCase{"negative", {-1, 0, 0ms}, 1, true, ""},
                WriteFaultCase{
                        "errorWithCount", {1280, EIO, 0ms}, 1, false, "err: Input/output error\n"},
                WriteFaultCase{
                        "errorWithoutCount", {0, EIO, 0ms}, 1, true, "err: Input/output error\n"},
                WriteFaultCase{"interruptedOnce",
                               {0, EINTR, 0ms},
                               1,
                               false,
                               "err: Interrupted system call\n"},
                WriteFaultCase{"interruptedAlways",
                               {0, EINTR, 0ms},
                               4,
                               true,
                               "err: Interrupted system call\n"},
                WriteFaultCase{
                        "stallThenError", {0, EIO, 300ms}, 1, true, "err: Input/output error\n"}),
        [](const auto &info) { return std::string(info.param.name); });

struct StopCase {
	const char *name;
	bool device; // stop the device instead of the channel
};

class AoStopWhileBlocked : public AoTest, public testing::WithParamInterface<StopCase> {};

TEST_P(AoStopWhileBlocked, WakesTheBlockedSenderWhichFails)
{
	start_client_output();
	// A paused channel frees no period, so 20 sends fill the ring exactly.
	ASSERT_EQ(VOV_AO_PauseChn(0, 0), 0);
	// The last argument, 1, makes a full ring refuse the frame; with 0 a ring smaller than
	// expected would block the test here.
	ASSERT_EQ(send_in_frames(pcm_frame(20 * kAoFaultPeriodSamples), kAoFaultPeriodSamples, 1),
	          0);
	auto blocked = std::async(std::launch::async,
	                          [this] { return send(pcm_frame(kAoFaultPeriodSamples)); });
	ASSERT_EQ(blocked.wait_for(200ms), std::future_status::timeout);
	if (GetParam().device)
		EXPECT_EQ(VOV_AO_Disable(0), 0);
	else
		EXPECT_EQ(VOV_AO_DisableChn(0, 0), 0);
	// Ten seconds is longer than the sender's own 5-s wait, so being ready does not yet prove that
	// the stop woke it; the log check below does.
	ASSERT_EQ(blocked.wait_for(10s), std::future_status::ready);
	EXPECT_EQ(blocked.get(), -1);
	// Woken, not timed out after its 5-s wait.
	EXPECT_FALSE(logged_line("Audio Out Send Wait timeout\n"));
}

INSTANTIATE_TEST_SUITE_P(Stops, AoStopWhileBlocked,
                         testing::Values(StopCase{"channel", false}, StopCase{"device", true}),
                         [](const auto &info) { return std::string(info.param.name); });

TEST_F(AoTest, ChannelDisableWaitsForAPeriodInTheDevice)
{
	start_client_output();
	ASSERT_EQ(VOV_AO_CacheSwitch(0, 0, 0), 0);
	dsp_->hold_writes(true);
	ASSERT_EQ(send(pcm_frame(kAoFaultPeriodSamples)), 0);
	// Without this wait the disable could come before the play thread has the period, and would
	// find nothing to wait for.
	ASSERT_TRUE(dsp_->wait_write_waiting(10s));
	// The 300 ms below must stay shorter than the wait after which a disable ends a held write by
	// itself.
	auto disable = std::async(std::launch::async, [] { return VOV_AO_DisableChn(0, 0); });
	// The ring goes only after the play thread gave its period back.
	EXPECT_EQ(disable.wait_for(300ms), std::future_status::timeout);
	dsp_->hold_writes(false);
	EXPECT_EQ(disable.get(), 0);
	EXPECT_EQ(VOV_AO_EnableChn(0, 0), 0);
	EXPECT_EQ(status().chnFreeNum, 20);
}

// A device that never takes the period it is given: the channel disable ends the write after its
// wait instead of waiting for ever, the lost period is told, and the channel enabled again plays.
// In a child with a deadline, as the fault is a hang.
TEST_F(AoTest, ChannelDisableEndsAWriteTheDeviceNeverTakes)
{
	// The ASSERT macros need a function returning void, so this lambda reports through holds and
	// returns false; the || chains stop at the first step that fails.
	expect_child_succeeds_within(60s, [&] {
		start_client_output();
		dsp_->hold_writes(true);
		if (!holds(VOV_AO_CacheSwitch(0, 0, 0) == 0, "the cache switch was refused") ||
		    !holds(send(pcm_frame(kAoFaultPeriodSamples)) == 0, "the period was refused") ||
		    !holds(dsp_->wait_write_waiting(10s), "the period was not written"))
			return false;
		int disabled = -1;
		const std::string printed = printed_by([&] { disabled = VOV_AO_DisableChn(0, 0); });
		// Released after the disable has returned, so the release cannot be what ended the write.
		dsp_->hold_writes(false);
		if (!holds(disabled == 0, "the disable failed") ||
		    !holds(printed == "err: Input/output error\n", printed.c_str()) ||
		    !holds(logged_line("write aofd error\n"), "the lost period was not logged") ||
		    !holds(VOV_AO_EnableChn(0, 0) == 0, "the channel did not start again") ||
		    !holds(send(pcm_frame(kAoFaultPeriodSamples)) == 0,
		           "the next period was refused") ||
		    !holds(VOV_AO_FlushChnBuf(0, 0) == 0, "the next period did not play"))
			return false;
		// Both periods sent hold the same samples, so the length shows the loss: 640 samples and
		// the flush's 640 of silence, where a played first period would make 1920.
		auto expected = pcm_frame(kAoFaultPeriodSamples);
		expected.resize(2 * kAoFaultPeriodSamples, 0);
		return holds(as_samples(dsp_->played()) == expected, "the stream plays no more");
	});
}

struct FrameSizeCase {
	uint32_t new_samples; // the caller's frame size set while the channel runs
	int32_t accepted;     // longest frame in bytes accepted afterwards
};

class AoFrameSizeChange : public AoTest, public testing::WithParamInterface<FrameSizeCase> {};

TEST_P(AoFrameSizeChange, LimitsFramesToTheCallerAndTheAllocatedPeriod)
{
	start_client_output();
	ASSERT_EQ(VOV_AO_CacheSwitch(0, 0, 0), 0);
	VOVAudioPubAttr attr = client_attr();
	attr.numPerFrm = GetParam().new_samples;
	ASSERT_EQ(VOV_AO_SetPubAttr(0, &attr), 0);

	const int32_t limit = GetParam().accepted;
	// One sample over the limit: for 320 bytes, 161 samples or 322 bytes.
	auto too_long = pcm_frame(static_cast<size_t>(limit) / 2 + 1);
	EXPECT_EQ(send(too_long), -1);
	EXPECT_TRUE(logged_line("ao frame size is too big, max size is " + std::to_string(limit) +
	                        "\n"));
	auto longest = pcm_frame(static_cast<size_t>(limit) / 2);
	std::vector<int16_t> input;
	// Four frames of 320 bytes make up one period of 1280, so short frames must be joined without
	// gaps.
	for (int i = 0; i < 4; i++) {
		ASSERT_EQ(send(longest), 0);
		input.insert(input.end(), longest.begin(), longest.end());
	}
	ASSERT_EQ(VOV_AO_FlushChnBuf(0, 0), 0);
	auto played = as_samples(dsp_->played());
	ASSERT_GE(played.size(), input.size());
	// Cuts off the silence added by the flush.
	played.resize(input.size());
	EXPECT_EQ(played, input);
}

// The limit is the smaller of the new frame size and the 1280 bytes allocated at enable: 1280
// samples would be 2560 bytes but stay at 1280, while 160 samples give 320.
INSTANTIATE_TEST_SUITE_P(Table, AoFrameSizeChange,
                         testing::Values(FrameSizeCase{1280, 1280}, FrameSizeCase{160, 320},
                                         FrameSizeCase{640, 1280}),
                         [](const auto &info) { return std::to_string(info.param.new_samples); });

TEST_F(AoTest, SendRefusesANullBufferWithALength)
{
	start_client_output();
	VOVAudioPcmFrame frame{};
	frame.len = 64;
	EXPECT_EQ(VOV_AO_SendFrame(0, 0, &frame, 1), -1);
	EXPECT_TRUE(logged_line("Invalid param data.\n"));
	// A null buffer is accepted when there is nothing to read from it.
	frame.len = 0;
	EXPECT_EQ(VOV_AO_SendFrame(0, 0, &frame, 1), 0);
}

} // namespace
} // namespace zercam::test
