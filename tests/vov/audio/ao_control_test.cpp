// Attributes, device and channel start and stop, argument checks, volume and gain settings.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "platform/sound_requests.h"
#include "tests/support/capture.h"
#include "tests/vov/audio/ao_fixture.h"
#include "vov_audio.h"

namespace zercam::test {
namespace {

using plat::sim::SoundDevice;
using testing::ElementsAre;
using testing::HasSubstr;

// Drops every "open" event, wherever it stands, and keeps the rest in order, so a test can compare
// just the requests made to the device.
std::vector<std::string> requests_after_open(const std::vector<std::string> &events)
{
	std::vector<std::string> result;
	for (const auto &event : events)
		if (event != "open")
			result.push_back(event);
	return result;
}

TEST_F(AoTest, ClientSetupSendsItsRequestsInOrderAndLeavesTheRingFree)
{
	start_client_output();
	EXPECT_THAT(requests_after_open(dsp_->event_texts()),
	            ElementsAre("rate 16000", "channels 1", "format 16", "enable 1", "gain 28"));
	AoChnState state = status();
	// All 20 periods of the client's frmNum are counted and free, since nothing has been sent yet.
	EXPECT_EQ(state.chnTotalNum, 20);
	EXPECT_EQ(state.chnFreeNum, 20);
	EXPECT_EQ(state.chnBusyNum, 0);
	int gain = -1;
	EXPECT_EQ(VOV_AO_GetGain(0, 0, &gain), 0);
	EXPECT_EQ(gain, 28);
	EXPECT_TRUE(logged_line("EXIT AO Ch Enable: 0:0\n"));
}

struct AttrCase {
	uint32_t samplerate;
	uint32_t num_per_frm;
	uint32_t frm_num;
	int result;
	// Differs from num_per_frm just where a valid period is shorter than 40 ms: 160 samples at
	// 16000 Hz are 10 ms and come back as 640.
	uint32_t written_back; // the caller's numPerFrm after the call
};

class AoAttr : public AoTest, public testing::WithParamInterface<AttrCase> {};

// The length in whole milliseconds is numPerFrm * 1000 / samplerate and has to be a multiple of
// ten: 170 samples at 16000 Hz give 10.625, counted as 10, while 100 give 6 and are refused. In 32
// bits, 4294968 * 1000 would wrap to 704 and pass as 0 ms, so that row needs the wider product.
TEST_P(AoAttr, AcceptsWholeTensOfMillisecondsAndRaisesToTheDevicePeriod)
{
	const AttrCase &c = GetParam();
	VOVAudioPubAttr attr = client_attr();
	attr.samplerate = c.samplerate;
	attr.numPerFrm = c.num_per_frm;
	attr.frmNum = c.frm_num;
	// Read before the call because a refused call must leave the earlier attributes in force,
	// whatever they are.
	VOVAudioPubAttr before{};
	ASSERT_EQ(VOV_AO_GetPubAttr(0, &before), 0);
	EXPECT_EQ(VOV_AO_SetPubAttr(0, &attr), c.result);
	EXPECT_EQ(attr.numPerFrm, c.written_back);
	VOVAudioPubAttr read{};
	ASSERT_EQ(VOV_AO_GetPubAttr(0, &read), 0);
	// The stored value is the caller's own count, not the raised one: for the first row the
	// caller's struct changes to 640 while reading back gives 160.
	EXPECT_EQ(read.numPerFrm, c.result == 0 ? c.num_per_frm : before.numPerFrm);
	EXPECT_EQ(read.samplerate, c.result == 0 ? c.samplerate : before.samplerate);
}

INSTANTIATE_TEST_SUITE_P(
        Table, AoAttr,
        testing::Values(AttrCase{16000, 160, 20, 0, 640},  // 10 ms, raised to 40 ms
                        AttrCase{16000, 640, 20, 0, 640},  // the client library's 40 ms
                        AttrCase{16000, 170, 20, 0, 640},  // 10.625 ms counts as 10 whole ms
                        AttrCase{16000, 100, 20, -1, 100}, // 6 ms
                        AttrCase{8000, 800, 4, 0, 800},    // 100 ms stays
                        AttrCase{0, 640, 20, -1, 640},     // no sample rate
                        AttrCase{16000, 0, 20, -1, 0},     // no samples
                        AttrCase{16000, 640, 0, -1, 640},  // no periods
                        AttrCase{16000, 640, 0x7fffffff, -1, 640},      // ring size overflows
                        AttrCase{16000, 1600000000, 2, -1, 1600000000}, // period size overflows
                        AttrCase{16000, 4294968, 20, -1, 4294968}),     // 268435 ms, not 0 ms
        [](const auto &info) {
	        // Test names may hold letters, digits and underscores only and must differ, and it
	        // takes all three numbers to tell the rows apart.
	        return std::to_string(info.param.samplerate) + "Hz_" +
	               std::to_string(info.param.num_per_frm) + "x" +
	               std::to_string(info.param.frm_num);
        });

TEST_F(AoTest, AttributesWrittenBackReadBackAsTheCallerGaveThem)
{
	// SetPubAttr raises attr.numPerFrm to 640 in place, yet the read below has to return the 160
	// that was asked for.
	VOVAudioPubAttr attr = client_attr();
	attr.numPerFrm = 160;
	ASSERT_EQ(VOV_AO_SetPubAttr(0, &attr), 0);
	VOVAudioPubAttr read{};
	ASSERT_EQ(VOV_AO_GetPubAttr(0, &read), 0);
	EXPECT_EQ(read.samplerate, 16000u);
	EXPECT_EQ(read.bitwidth, 16u);
	EXPECT_EQ(read.soundmode, 1u);
	EXPECT_EQ(read.frmNum, 20u);
	EXPECT_EQ(read.numPerFrm, 160u);
	EXPECT_EQ(read.chnCnt, 1u);
	EXPECT_EQ(VOV_AO_SetPubAttr(1, &attr), -1);
	EXPECT_EQ(VOV_AO_SetPubAttr(0, nullptr), -1);
	EXPECT_EQ(VOV_AO_GetPubAttr(0, nullptr), -1);
	EXPECT_TRUE(logged_line("Invalid ao device ID.\n"));
}

struct CheckCase {
	const char *name;
	std::function<int()> call;
	int result;
	// Text that must appear among the lines logged during this one call.
	const char *message;
};

// Makes each call in a state where a particular check should stop it and tells the checks apart by
// their messages. EnableChn and CacheSwitch return 0 on a disabled device although they log the
// same complaint as the calls that return -1, so the table lists result and message separately.
TEST_F(AoTest, CallsCheckDeviceIdThenDeviceStateThenChannelId)
{
	VOVAudioPcmFrame frame{};
	AoChnState state{};
	int value = 0;
	// clang-format off
	const std::vector<CheckCase> disabled = {
	        {"EnableChn", [] { return VOV_AO_EnableChn(0, 0); }, 0, "Ao device is no enabled"},
	        {"DisableChn", [] { return VOV_AO_DisableChn(0, 0); }, -1, "Ao device is no enabled"},
	        {"SendFrame", [&] { return VOV_AO_SendFrame(0, 0, &frame, 1); }, -1, "Ao device is no enabled"},
	        {"PauseChn", [] { return VOV_AO_PauseChn(0, 0); }, -1, "Ao device is no enabled"},
	        {"ResumeChn", [] { return VOV_AO_ResumeChn(0, 0); }, -1, "Ao device is no enabled"},
	        {"ClearChnBuf", [] { return VOV_AO_ClearChnBuf(0, 0); }, -1, "Ao device is no enabled"},
	        {"FlushChnBuf", [] { return VOV_AO_FlushChnBuf(0, 0); }, -1, "Ao device is no enabled"},
	        {"QueryChnStat", [&] { return VOV_AO_QueryChnStat(0, 0, &state); }, -1, "Ao device is no enabled"},
	        {"CacheSwitch", [] { return VOV_AO_CacheSwitch(0, 0, 0); }, 0, "Ao device is no enabled"},
	        {"SetVol", [] { return VOV_AO_SetVol(0, 0, 60); }, -1, "Ao device is no enabled"},
	        {"Soft_Mute", [] { return VOV_AO_Soft_Mute(0, 0); }, -1, "Ao device is no enabled"},
	        {"SetGain", [] { return VOV_AO_SetGain(0, 0, 3); }, -1, "Ao device is no enabled"},
	        {"SendFrame null", [] { return VOV_AO_SendFrame(0, 0, nullptr, 1); }, -1, "Invalid param data.\n"},
	        {"Enable dev 1", [] { return VOV_AO_Enable(1); }, -1, "Invalid audio device ID.\n"},
	        {"Soft_Mute dev 1", [] { return VOV_AO_Soft_Mute(1, 0); }, -1, "Invalid audio device ID.\n"},
	        {"Disable dev 1", [] { return VOV_AO_Disable(1); }, -1, "Invalid ao device ID.\n"},
	        {"SetGain dev 1", [] { return VOV_AO_SetGain(1, 0, 3); }, -1, "Invalid ao device ID.\n"},
	};
	// clang-format on
	// clang-format off
	const std::vector<CheckCase> enabled = {
	        {"EnableChn chn 1", [] { return VOV_AO_EnableChn(0, 1); }, -1, "Invalid ao channel.\n"},
	        {"SendFrame chn 1", [&] { return VOV_AO_SendFrame(0, 1, &frame, 1); }, -1, "Invalid ao channel.\n"},
	        {"GetVol chn 1", [&] { return VOV_AO_GetVol(0, 1, &value); }, -1, "Invalid ao channel.\n"},
	        {"SendFrame channel off", [&] { return VOV_AO_SendFrame(0, 0, &frame, 1); }, -1, "Ao Channel is no enabled.\n"},
	        {"GetVol null", [] { return VOV_AO_GetVol(0, 0, nullptr); }, -1, "Invalid param data.\n"},
	        {"QueryChnStat null", [] { return VOV_AO_QueryChnStat(0, 0, nullptr); }, -1, "Invalid param data.\n"},
	};
	// clang-format on
	auto run = [this](const std::vector<CheckCase> &cases) {
		for (const auto &c : cases) {
			// The same message comes from many cases and the log keeps growing, so only the lines
			// added after this point count for the current call.
			size_t before = logged().size();
			EXPECT_EQ(c.call(), c.result) << c.name;
			auto lines = logged();
			std::string added;
			for (size_t i = before; i < lines.size(); i++)
				added += lines[i];
			EXPECT_THAT(added, HasSubstr(c.message)) << c.name;
		}
	};
	// Must run before the device is enabled. The EnableChn case in it returns 0 but may not switch
	// the channel on, or the "SendFrame channel off" case in the second table would not be
	// refused.
	run(disabled);
	VOVAudioPubAttr attr = client_attr();
	ASSERT_EQ(VOV_AO_SetPubAttr(0, &attr), 0);
	ASSERT_EQ(VOV_AO_Enable(0), 0);
	// The device is now on and its channel still off, which is the state that the second table
	// needs.
	run(enabled);
}

TEST_F(AoTest, RepeatedEnableAndDisableSucceedWithANote)
{
	VOVAudioPubAttr attr = client_attr();
	ASSERT_EQ(VOV_AO_SetPubAttr(0, &attr), 0);
	// Disabling a device that was never enabled in this test counts as success and leaves a note.
	EXPECT_EQ(VOV_AO_Disable(0), 0);
	EXPECT_TRUE(logged_line("ao Device is already Disabled.\n"));
	EXPECT_EQ(VOV_AO_Enable(0), 0);
	EXPECT_EQ(VOV_AO_Enable(0), 0);
	EXPECT_TRUE(logged_line("Audio Device is already enabled.\n"));
	EXPECT_EQ(VOV_AO_EnableChn(0, 0), 0);
	EXPECT_EQ(VOV_AO_EnableChn(0, 0), 0);
	// Enabling the channel a second time must not add another set of periods: the total stays at
	// 20.
	EXPECT_EQ(status().chnTotalNum, 20);
	EXPECT_EQ(VOV_AO_DisableChn(0, 0), 0);
	EXPECT_TRUE(logged_line("EXIT AO Ch Disable: 0:0\n"));
	EXPECT_EQ(VOV_AO_Disable(0), 0);
	// Nothing is loaded, so unloading the two processing libraries reports both.
	int unload_failures = 0;
	// Counted rather than looked up with logged_line, since the same line has to come twice. The
	// count covers the whole test, so the first Disable, which had nothing to stop, must not have
	// added any.
	for (const auto &line : logged())
		unload_failures +=
		        line ==
		        "fun:deinit_audioProcess_library,free audioProcess library failed\n";
	EXPECT_EQ(unload_failures, 2);
	EXPECT_FALSE(dsp_->stream_enabled());
	EXPECT_EQ(dsp_->event_texts().back(), "close");
}

struct StartFault {
	const char *name;
	std::function<void(SoundDevice &)> inject;
	const char *message;
	// Whether the device had been opened before the fault struck; if so, the failed start has to
	// close it again.
	bool opened;
};

class AoStartFault : public AoTest, public testing::WithParamInterface<StartFault> {};

// Makes one step of the start fail and expects Enable to undo the earlier ones: the device counts
// as disabled, the stream is off and, if it was opened, the last event is "close". Enable must
// then succeed once the fault is gone.
TEST_P(AoStartFault, LeavesTheDeviceDisabledWithNothingOpen)
{
	GetParam().inject(*dsp_);
	VOVAudioPubAttr attr = client_attr();
	ASSERT_EQ(VOV_AO_SetPubAttr(0, &attr), 0);
	EXPECT_EQ(VOV_AO_Enable(0), -1);
	EXPECT_TRUE(logged_line(GetParam().message));
	EXPECT_TRUE(logged_line("__ao_dev_init failed.\n"));
	EXPECT_EQ(VOV_AO_Disable(0), 0);
	EXPECT_TRUE(logged_line("ao Device is already Disabled.\n"));
	auto events = dsp_->event_texts();
	if (GetParam().opened) {
		EXPECT_EQ(events.back(), "close");
	}
	EXPECT_FALSE(dsp_->stream_enabled());
	// A later start without the fault works.
	dsp_->fail_open(0);
	// An error of 0 takes the fault away again. All of them are cleared, whichever one the case
	// had set.
	for (unsigned long request : {plat::sound::SNDCTL_DSP_SPEED, plat::sound::SNDCTL_DSP_SETFMT,
	                              plat::sound::SNDCTL_EXT_ENABLE_STREAM})
		dsp_->fail_request(request, 0);
	// The attributes are not set again, so they must have survived the failed start.
	EXPECT_EQ(VOV_AO_Enable(0), 0);
	EXPECT_TRUE(dsp_->stream_enabled());
}

INSTANTIATE_TEST_SUITE_P(
        Table, AoStartFault,
        testing::Values(StartFault{"open", [](SoundDevice &d) { d.fail_open(EBUSY); },
                                   "open /dev/dsp error\n", false},
                        StartFault{"rate",
                                   [](SoundDevice &d) {
	                                   // Opening has already succeeded here, so this failure and
	                                   // the two after it have a descriptor to close.
	                                   d.fail_request(plat::sound::SNDCTL_DSP_SPEED, EINVAL);
                                   },
                                   "ao set play samplerate error!!\n", true},
                        StartFault{"format",
                                   [](SoundDevice &d) {
	                                   d.fail_request(plat::sound::SNDCTL_DSP_SETFMT, EINVAL);
                                   },
                                   "Ao Device set SNDCTL_DSP_SETFMT error.\n", true},
                        StartFault{"enable",
                                   [](SoundDevice &d) {
	                                   d.fail_request(plat::sound::SNDCTL_EXT_ENABLE_STREAM,
	                                                  EIO);
                                   },
                                   "Ao Device set SNDCTL_EXT_ENABLE_STREAM error.\n", true}),
        [](const auto &info) { return std::string(info.param.name); });

TEST_F(AoTest, RefusedChannelCountIsOnlyLogged)
{
	// Unlike the sample rate, format and enable requests, a refusal here does not stop the start:
	// the stream still runs.
	dsp_->fail_request(plat::sound::SNDCTL_DSP_CHANNELS, EINVAL);
	start_client_output();
	EXPECT_TRUE(logged_line("Ao Device set channel count error.\n"));
	EXPECT_TRUE(dsp_->stream_enabled());
}

struct VolumeCase {
	int requested;
	int stored;
};

class AoVolume : public AoTest, public testing::WithParamInterface<VolumeCase> {};

// Setting succeeds for out-of-range values too and stores the nearest limit of -30 to 120. The two
// log lines show different numbers then: for -31 the set line says -31 and the get line -30.
TEST_P(AoVolume, ClampsToTheRange)
{
	start_client_output();
	EXPECT_EQ(VOV_AO_SetVol(0, 0, GetParam().requested), 0);
	int volume = 0;
	EXPECT_EQ(VOV_AO_GetVol(0, 0, &volume), 0);
	EXPECT_EQ(volume, GetParam().stored);
	EXPECT_TRUE(logged_line("AO Set Vol: " + std::to_string(GetParam().requested) + "\n"));
	EXPECT_TRUE(logged_line("AO Get Vol: " + std::to_string(GetParam().stored) + "\n"));
}

// Covers both limits, the first value below the lower one and values far above the upper one. The
// names use the index because a minus sign is not allowed in a test name.
INSTANTIATE_TEST_SUITE_P(Table, AoVolume,
                         testing::Values(VolumeCase{60, 60}, VolumeCase{61, 61},
                                         VolumeCase{-30, -30}, VolumeCase{-31, -30},
                                         VolumeCase{120, 120}, VolumeCase{200, 120},
                                         VolumeCase{500, 120}),
                         [](const auto &info) { return "v" + std::to_string(info.index); });

TEST_F(AoTest, MuteTakesOnlyZeroOrOne)
{
	start_client_output();
	EXPECT_EQ(VOV_AO_SetVolMute(0, 0, 1), 0);
	EXPECT_EQ(VOV_AO_SetVolMute(0, 0, 0), 0);
	// Anything but 0 and 1 is refused, not clamped as volume and gain are.
	EXPECT_EQ(VOV_AO_SetVolMute(0, 0, 2), -1);
	EXPECT_TRUE(logged_line("Invalid AO Mute Value.\n"));
}

struct GainCase {
	int requested;
	int sent;
};

class AoHardwareGain : public AoTest, public testing::WithParamInterface<GainCase> {};

// The gain is limited to 0 to 31 before it goes out, so the device and a later GetGain must agree:
// 40 becomes 31 in both places and -5 becomes 0.
TEST_P(AoHardwareGain, IsClampedSentAndStored)
{
	start_client_output();
	EXPECT_EQ(VOV_AO_SetGain(0, 0, GetParam().requested), 0);
	EXPECT_EQ(dsp_->gain(), GetParam().sent);
	// Starts at -1, which no clamped gain can equal, so a GetGain that wrote nothing would be
	// noticed.
	int gain = -1;
	EXPECT_EQ(VOV_AO_GetGain(0, 0, &gain), 0);
	EXPECT_EQ(gain, GetParam().sent);
	EXPECT_TRUE(logged_line("AO Get Gain: " + std::to_string(GetParam().sent) + "\n"));
}

INSTANTIATE_TEST_SUITE_P(Table, AoHardwareGain,
                         testing::Values(GainCase{0, 0}, GainCase{17, 17}, GainCase{31, 31},
                                         GainCase{40, 31}, GainCase{-5, 0}),
                         [](const auto &info) { return "g" + std::to_string(info.index); });

TEST_F(AoTest, HardwareGainIsZeroUntilSetAndStoredWhenTheDriverRefuses)
{
	VOVAudioPubAttr attr = client_attr();
	ASSERT_EQ(VOV_AO_SetPubAttr(0, &attr), 0);
	ASSERT_EQ(VOV_AO_Enable(0), 0);
	ASSERT_EQ(VOV_AO_EnableChn(0, 0), 0);
	// The gain lives as long as the process, so "never set" needs a process of its own: the
	// threadsafe style runs the check in a freshly started copy of this program.
	GTEST_FLAG_SET(death_test_style, "threadsafe");
	// The new process runs this test again from its start, so the device and channel are enabled
	// there as well before the gain is read. The exit status carries the result back, because a
	// failed expectation in the child would not count in this process.
	EXPECT_EXIT(
	        {
		        int gain = -1;
		        std::exit(VOV_AO_GetGain(0, 0, &gain) == 0 && gain == 0 ? 0 : 1);
	        },
	        testing::ExitedWithCode(0), "");
	int gain = -1;
	dsp_->fail_request(plat::sound::SNDCTL_EXT_SET_PLAY_GAIN, EIO);
	// The refusal is printed and logged, but the call still returns 0 and keeps the 12, which
	// GetGain reports below although the device never accepted it.
	EXPECT_THAT(printed_by([] { EXPECT_EQ(VOV_AO_SetGain(0, 0, 12), 0); }),
	            HasSubstr("err: Input/output error\n"));
	EXPECT_TRUE(logged_line("Set ao Play Gain Error.\n"));
	EXPECT_EQ(VOV_AO_GetGain(0, 0, &gain), 0);
	EXPECT_EQ(gain, 12);
}

} // namespace
} // namespace zercam::test

namespace zercam::test {
namespace {

// The kernel ids of this process's threads named NAME.
std::vector<pid_t> threads_named(const std::string &name)
{
	std::vector<pid_t> ids;
	for (const auto &task : std::filesystem::directory_iterator("/proc/self/task")) {
		std::ifstream comm(task.path() / "comm");
		std::string comm_name;
		// A thread that ends after the directory was listed has no readable name any more; getline
		// then fails and the thread is skipped.
		if (std::getline(comm, comm_name) && comm_name == name)
			ids.push_back(static_cast<pid_t>(std::stol(task.path().filename())));
	}
	return ids;
}

// The end of one thread, watched from while it runs. A joined thread is still in the kernel's
// task list for a moment (under emulation, for as long as the emulator takes to end its own
// thread), so its end is the kernel's exit notice on a thread pidfd; where the kernel or the
// emulator offers none, the wait is for the thread to leave the task list.
class ThreadEnd {
public:
	// Has to be created while the thread still runs. If the call fails, pidfd_ is -1 and wait()
	// falls back to watching the task list.
	explicit ThreadEnd(pid_t id)
	        : id_(id), pidfd_(static_cast<int>(syscall(SYS_pidfd_open, id, kPidfdThread)))
	{}
	~ThreadEnd()
	{
		if (pidfd_ >= 0)
			close(pidfd_);
	}
	// A copy would close the same descriptor a second time.
	ThreadEnd(const ThreadEnd &) = delete;
	ThreadEnd &operator=(const ThreadEnd &) = delete;

	bool wait(std::chrono::milliseconds timeout) const
	{
		if (pidfd_ >= 0) {
			pollfd exited{pidfd_, POLLIN, 0};
			// The descriptor becomes readable when the thread has exited, so 1 means that it ended
			// and 0 that the time ran out.
			return poll(&exited, 1, static_cast<int>(timeout.count())) == 1;
		}
		auto task = "/proc/self/task/" + std::to_string(id_);
		auto deadline = std::chrono::steady_clock::now() + timeout;
		while (std::filesystem::exists(task)) {
			// Looked at only after the thread was found still listed, so one that is gone by the
			// deadline counts as ended even if the time is up.
			if (std::chrono::steady_clock::now() >= deadline)
				return false;
			std::this_thread::yield();
		}
		return true;
	}

private:
	// The kernel's flag for a pidfd of one thread rather than of a whole process.
	static constexpr unsigned kPidfdThread = O_EXCL;

	pid_t id_;
	int pidfd_;
};

TEST_F(AoTest, PlayThreadCarriesItsNameAndEndsWithTheDevice)
{
	start_client_output();
	// The thread names itself before it plays anything.
	ASSERT_EQ(VOV_AO_CacheSwitch(0, 0, 0), 0);
	ASSERT_EQ(send(pcm_frame(640)), 0);
	// One frame of 640 samples at 2 bytes each is 1280 bytes. Once they have been played, the
	// thread must have passed the point where it names itself, so the search below cannot come too
	// early.
	ASSERT_TRUE(dsp_->wait_played(1280, std::chrono::seconds(10)));
	// The kernel keeps at most 15 characters of a thread's name, and this one uses all 15.
	auto players = threads_named("ao-_ao_play_thr");
	ASSERT_EQ(players.size(), 1u);
	// Taken before Disable, while the thread is certain to be there to open a pidfd on.
	ThreadEnd player_end(players[0]);
	ASSERT_EQ(VOV_AO_Disable(0), 0);
	EXPECT_TRUE(player_end.wait(std::chrono::seconds(10)));
	EXPECT_TRUE(logged_line("ao record thread exit\n"));
}

TEST_F(AoTest, ProgramEndingWithoutDisableStopsThePlayThread)
{
	// The output is started inside the child because a forked process has only the thread that
	// called fork; a player started earlier would not exist there. std::exit runs the exit
	// handlers and static destructors, and a play thread that made these hang or crash would keep
	// the status from being 0.
	EXPECT_EXIT(
	        {
		        start_client_output();
		        send(pcm_frame(640));
		        std::exit(0);
	        },
	        testing::ExitedWithCode(0), "");
}

} // namespace
} // namespace zercam::test
