// Audio output with its processing plug-ins: finding and binding them, the calls per period,
// failures, and switching while frames are sent.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <dlfcn.h>
#include <link.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <numbers>
#include <string>
#include <vector>

#include "tests/support/capture.h"
#include "tests/support/temp_root.h"
#include "tests/vov/audio/ao_fixture.h"
#include "vov_audio.h"

namespace zercam::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::Contains;
using testing::HasSubstr;
using testing::Not;

// Paths of every object loaded into the process.
std::vector<std::string> loaded_objects()
{
	std::vector<std::string> names;
	dl_iterate_phdr(
	        [](struct dl_phdr_info *info, size_t, void *data) {
		        // Returning 0 makes the walk go on to the next object; any other value would end
		        // it and leave the list short.
		        static_cast<std::vector<std::string> *>(data)->push_back(info->dlpi_name);
		        return 0;
	        },
	        &names);
	return names;
}

// A test counter of the plug-in loaded from LIBRARY, or -1 when it is not loaded.
int counter(const std::string &library, const char *name)
{
	// RTLD_NOLOAD gives a handle only for a library already in the process, so asking never loads
	// it. The handle still adds a reference, which the dlclose below gives back; if it were kept,
	// the library would outlast the unload that some tests check for.
	void *handle = dlopen(library.c_str(), RTLD_NOW | RTLD_NOLOAD);
	if (!handle)
		return -1;
	auto *value = static_cast<std::atomic<int> *>(dlsym(handle, name));
	// A loaded library that lacks the symbol also gives -1. A test that expects 0 therefore shows
	// as well that the library is loaded.
	int result = value ? value->load() : -1;
	dlclose(handle);
	return result;
}

// Puts copies of the plug-ins where the loader searches and steers them through the environment:
// LD_LIBRARY_PATH picks the directory, and the two FAIL variables make a step fail. The tests then
// compare return values, log lines, the plug-ins' own counters and the played samples.
class AoPluginTest : public AoTest {
protected:
	void TearDown() override
	{
		// The environment belongs to the process, so a variable left set would reach the next test
		// that runs in it.
		AoTest::TearDown();
		for (const char *variable :
		     {"LD_LIBRARY_PATH", "ZERCAM_AGC_FAIL", "ZERCAM_HPF_FAIL"})
			unsetenv(variable);
	}

	// Copies the plug-in at BUILT into the host directory DIRECTORY; the copy's path.
	std::string install(const char *built, const std::string &directory)
	{
		fs::create_directories(directory);
		std::string target = directory + "/" + fs::path(built).filename().string();
		fs::copy_file(built, target, fs::copy_options::overwrite_existing);
		return target;
	}

	// Both plug-ins in one directory named by LD_LIBRARY_PATH.
	void install_both()
	{
		// Both paths are kept for counter() and for the searches in loaded_objects(), which
		// compare whole strings; their directory must be spelt exactly as in LD_LIBRARY_PATH.
		agc_ = install(ZERCAM_AGC_PLUGIN, root_.path() + "/plugins");
		hpf_ = install(ZERCAM_HPF_PLUGIN, root_.path() + "/plugins");
		setenv("LD_LIBRARY_PATH", (root_.path() + "/plugins").c_str(), 1);
	}

	// Joins the log into one text, for messages of which a test can state only a part.
	std::string all_logged() const
	{
		std::string text;
		for (const auto &line : logged())
			text += line;
		return text;
	}

	TempRoot root_;
	VOVAudioPubAttr attr_ = client_attr();
	std::string agc_;
	std::string hpf_;
};

TEST_F(AoPluginTest, LoaderTakesTheFirstListedDirectoryHoldingTheLibrary)
{
	std::string second = root_.path() + "/b";
	// The first directory exists but is empty, so the search has to move on to the second. No miss
	// in /usr/lib may be logged, because a listed directory already supplied the library.
	fs::create_directories(root_.path() + "/a");
	std::string copy = install(ZERCAM_AGC_PLUGIN, second);
	setenv("LD_LIBRARY_PATH", (root_.path() + "/a:" + second).c_str(), 1);
	start_client_output();
	EXPECT_EQ(VOV_AO_EnableAgc(&attr_, 3, 9), 0);
	EXPECT_THAT(loaded_objects(), Contains(copy));
	EXPECT_FALSE(logged_line("file:/usr/lib/libagc.so is not exist\n"));
}

TEST_F(AoPluginTest, LoaderFallsBackToTheSystemDirectoriesUnderTheRoot)
{
	// Only /lib holds the copy. /usr/lib is tried before it, so the miss there is logged and none
	// is logged for /lib.
	std::string copy = install(ZERCAM_HPF_PLUGIN, root_.host_path("/lib"));
	start_client_output();
	EXPECT_EQ(VOV_AO_EnableHpf(&attr_), 0);
	EXPECT_THAT(loaded_objects(), Contains(copy));
	EXPECT_TRUE(logged_line("file:/usr/lib/libhpf.so is not exist\n"));
	EXPECT_FALSE(logged_line("file:/lib/libhpf.so is not exist\n"));
	EXPECT_TRUE(logged_line("HPF version is: Zuriviz High Pass Filter 1.1.0\n"));
}

TEST_F(AoPluginTest, LoaderReportsALibraryFoundNowhere)
{
	setenv("LD_LIBRARY_PATH", (root_.path() + "/empty").c_str(), 1);
	start_client_output();
	std::string printed = printed_by([&] { EXPECT_EQ(VOV_AO_EnableAgc(&attr_, 3, 9), -1); });
	EXPECT_EQ(printed,
	          "Usage:please check file:libaudioProcess.so is in path of /lib or /usr/lib\n"
	          "If you put file:libaudioProcess.so in your defined path:\n"
	          "  you need to set the enviroment variable LD_LIBRARY_PATH\n");
	EXPECT_TRUE(logged_line("file:/usr/lib/libagc.so is not exist\n"));
	EXPECT_TRUE(logged_line("file:/lib/libagc.so is not exist\n"));
	EXPECT_TRUE(logged_line("fun:init_audioProcess_library,load shared library failed\n"));
	EXPECT_TRUE(logged_line("fun:VOV_AO_EnableAgc,init audioProcess library failed\n"));
}

TEST_F(AoPluginTest, AMissingSymbolFailsTheEnable)
{
	// The load itself succeeds here and the binding fails, at audio_process_agc_get_config. A
	// library that is present but incomplete must fail the enable just as an absent one does.
	install(ZERCAM_AGC_MISSING_SYMBOL_PLUGIN, root_.path() + "/plugins");
	setenv("LD_LIBRARY_PATH", (root_.path() + "/plugins").c_str(), 1);
	start_client_output();
	EXPECT_EQ(VOV_AO_EnableAgc(&attr_, 3, 9), -1);
	EXPECT_THAT(all_logged(),
	            HasSubstr(",funName:audio_process_agc_get_config dlsym failed\n"));
	EXPECT_THAT(all_logged(), HasSubstr(" get fun address failed\n"));
}

TEST_F(AoPluginTest, AStaleLoaderErrorDoesNotFailAGoodBinding)
{
	install_both();
	start_client_output();
	// A failed dlsym leaves its message pending for the next dlerror in this thread. Binding code
	// that judged success by dlerror without clearing it first would take this old message for a
	// failure of its own.
	EXPECT_EQ(dlsym(RTLD_DEFAULT, "zercam_no_such_symbol"), nullptr);
	EXPECT_EQ(VOV_AO_EnableAgc(&attr_, 3, 9), 0);
	EXPECT_EQ(VOV_AO_EnableHpf(&attr_), 0);
}

TEST_F(AoPluginTest, SwitchesCheckTheirArgumentsAndTheDevice)
{
	install_both();
	EXPECT_EQ(VOV_AO_EnableAgc(nullptr, 3, 9), -1);
	EXPECT_EQ(VOV_AO_EnableHpf(nullptr), -1);
	// Disabling a step that was never enabled succeeds and only logs the fact.
	EXPECT_EQ(VOV_AO_DisableAgc(), 0);
	EXPECT_TRUE(logged_line("AO AGC NOT ENABLED\n"));

	VOVAudioPubAttr odd = attr_;
	odd.samplerate = 44100;
	EXPECT_EQ(VOV_AO_EnableAgc(&odd, 3, 9), -1);
	EXPECT_TRUE(logged_line("WebRtcAgc do not supoort samplerate: 44100\n"));
	// The value is 0 and not -1: the library was loaded, but the refused rate left no instance
	// behind.
	EXPECT_EQ(counter(agc_, "zercam_agc_live_instances"), 0);

	// Before the device is enabled the instance is made but the step stays off.
	EXPECT_EQ(VOV_AO_EnableAgc(&attr_, 3, 9), 0);
	EXPECT_THAT(all_logged(), HasSubstr("[_set_aoAgcEnableFlag] ["));
	EXPECT_TRUE(logged_line("AO AGC ENABLE: targetLevelDbfs = 3, compressionGaindB = 9, "
	                        "limiterEnable = 1\n"));
	start_client_output();
	ASSERT_EQ(VOV_AO_CacheSwitch(0, 0, 0), 0);
	ASSERT_EQ(send(pcm_frame(640)), 0);
	// Starting the device afterwards does not turn the step on either; it needs an enable while
	// the device is running.
	EXPECT_EQ(counter(agc_, "zercam_agc_process_calls"), 0);
}

// The expected number of calls for one sent period, and the sample count of the last call of each
// step, which shows how a remainder is handed over.
struct CallCase {
	uint32_t period_samples;
	int hpf_calls;
	int hpf_last;
	int agc_calls;
	int agc_last;
};

class AoPluginCalls : public AoPluginTest, public testing::WithParamInterface<CallCase> {};

// Each period is filtered in 10-ms blocks and gain-controlled in blocks of 160 samples at
// 16000 Hz, a remainder included.
TEST_P(AoPluginCalls, RunEachStepTheStatedTimesPerPeriod)
{
	const CallCase &c = GetParam();
	install_both();
	VOVAudioPubAttr attr = attr_;
	attr.numPerFrm = c.period_samples;
	// The device gets the same period length as the frame sent below, so that one send fills
	// exactly one period.
	start_client_output(attr);
	ASSERT_EQ(VOV_AO_EnableHpf(&attr), 0);
	ASSERT_EQ(VOV_AO_EnableAgc(&attr, 3, 9), 0);
	// Calls are compared as differences, so anything processed before the send does not count.
	int hpf_before = counter(hpf_, "zercam_hpf_process_calls");
	int agc_before = counter(agc_, "zercam_agc_process_calls");
	ASSERT_EQ(send(pcm_frame(c.period_samples)), 0);
	EXPECT_EQ(counter(hpf_, "zercam_hpf_process_calls") - hpf_before, c.hpf_calls);
	EXPECT_EQ(counter(hpf_, "zercam_hpf_last_samples"), c.hpf_last);
	EXPECT_EQ(counter(agc_, "zercam_agc_process_calls") - agc_before, c.agc_calls);
	EXPECT_EQ(counter(agc_, "zercam_agc_last_samples"), c.agc_last);
}

// For 640 samples the filter runs 8 times on 80 and the gain control 4 times on 160. For 650 the
// gain control needs a fifth call for the 10 samples after 4 x 160, and the filter's 9 calls with
// a last one of 2 fit 8 x 81 + 2 = 650.
INSTANTIATE_TEST_SUITE_P(Periods, AoPluginCalls,
                         testing::Values(CallCase{640, 8, 80, 4, 160}, CallCase{650, 9, 2, 5, 10}),
                         [](const auto &info) {
	                         return std::to_string(info.param.period_samples);
                         });

// The variable selects the step that fails. The logged text is a whole line, while the printed one
// need only occur somewhere in the output.
struct StepFailure {
	const char *variable;
	const char *logged;
	const char *printed;
};

class AoPluginFailure : public AoPluginTest, public testing::WithParamInterface<StepFailure> {};

TEST_P(AoPluginFailure, FailsTheSendAndDropsTheFrameWholeKeepingTheNode)
{
	install_both();
	start_client_output();
	ASSERT_EQ(VOV_AO_CacheSwitch(0, 0, 0), 0);
	ASSERT_EQ(VOV_AO_EnableHpf(&attr_), 0);
	ASSERT_EQ(VOV_AO_EnableAgc(&attr_, 3, 9), 0);
	// Each frame is half a period of 640 samples. The first leaves a period half filled, and the
	// second would complete it, which is when the failing step is reached.
	auto first = pcm_frame(320);
	auto dropped = pcm_frame(320, 5000);
	auto last = pcm_frame(320, 9000);
	ASSERT_EQ(send(first), 0);
	AoChnState before = status();

	setenv(GetParam().variable, "process", 1);
	EXPECT_THAT(printed_by([&] { EXPECT_EQ(send(dropped), -1); }),
	            HasSubstr(GetParam().printed));
	EXPECT_TRUE(logged_line(GetParam().logged));
	AoChnState after = status();
	// Equal counts mean that the half-filled node was neither queued nor given back by the
	// failure.
	EXPECT_EQ(after.chnFreeNum, before.chnFreeNum);
	EXPECT_EQ(after.chnBusyNum, before.chnBusyNum);

	// Without processing the next frame completes the period begun by the first.
	unsetenv(GetParam().variable);
	ASSERT_EQ(VOV_AO_DisableAgc(), 0);
	ASSERT_EQ(VOV_AO_DisableHpf(), 0);
	ASSERT_EQ(send(last), 0);
	// One period is 640 samples of 2 bytes, hence 1280. Anything played after it is cut off before
	// the comparison.
	ASSERT_TRUE(dsp_->wait_played(1280, 10s));
	auto played = as_samples(dsp_->played());
	played.resize(640);
	// The first half is expected as it was sent, although both steps were on at the time: a failed
	// period must leave the stored half unaltered.
	auto expected = first;
	expected.insert(expected.end(), last.begin(), last.end());
	EXPECT_EQ(played, expected);
}

// The test name takes three characters after the 7 of "ZERCAM_", giving HPF and AGC.
INSTANTIATE_TEST_SUITE_P(
        Steps, AoPluginFailure,
        testing::Values(StepFailure{"ZERCAM_HPF_FAIL", "_ao_Hpf_Filter error.\n",
                                    "_ao_HPF_Filter: Filter error\n"},
                        StepFailure{"ZERCAM_AGC_FAIL", "ZurivizAgc_Process error.\n",
                                    "_ao_Agc_Process, line "}),
        [](const auto &info) { return std::string(info.param.variable).substr(7, 3); });

TEST_F(AoPluginTest, FailedGainControlSetUpLeavesNoInstance)
{
	install_both();
	start_client_output();
	setenv("ZERCAM_AGC_FAIL", "create", 1);
	EXPECT_EQ(VOV_AO_EnableAgc(&attr_, 3, 9), -1);
	EXPECT_TRUE(logged_line("fun:VOV_AO_EnableAgc,agc create error.\n"));
	// This time the creation succeeds and the configuration fails, so the instance just made has
	// to be freed again.
	setenv("ZERCAM_AGC_FAIL", "config", 1);
	EXPECT_EQ(VOV_AO_EnableAgc(&attr_, 3, 9), -1);
	EXPECT_TRUE(logged_line("fun:VOV_AO_EnableAgc agc set config error\n"));
	EXPECT_EQ(counter(agc_, "zercam_agc_live_instances"), 0);
}

TEST_F(AoPluginTest, ASecondEnableReplacesTheInstanceAndDeviceStopUnloads)
{
	install_both();
	start_client_output();
	ASSERT_EQ(VOV_AO_EnableAgc(&attr_, 3, 9), 0);
	ASSERT_EQ(VOV_AO_EnableAgc(&attr_, 6, 12), 0);
	// One live instance and not two: the second enable frees the first one's.
	EXPECT_EQ(counter(agc_, "zercam_agc_live_instances"), 1);
	ASSERT_EQ(VOV_AO_DisableAgc(), 0);
	// Disabling frees the instance, yet 0 instead of -1 shows the library still loaded. Only the
	// device stop below unloads it, and it does so for the high-pass filter too, which is still
	// enabled then.
	EXPECT_EQ(counter(agc_, "zercam_agc_live_instances"), 0);
	ASSERT_EQ(VOV_AO_EnableHpf(&attr_), 0);
	ASSERT_EQ(VOV_AO_DisableChn(0, 0), 0);
	ASSERT_EQ(VOV_AO_Disable(0), 0);
	EXPECT_THAT(loaded_objects(), Not(Contains(agc_)));
	EXPECT_THAT(loaded_objects(), Not(Contains(hpf_)));
}

std::vector<int16_t> tone(double amplitude, double seconds)
{
	// The rate is fixed at 16000 Hz. The amplitude must not exceed 32767, or the cast to 16 bits
	// would no longer hold the value.
	std::vector<int16_t> samples(static_cast<size_t>(16000 * seconds));
	for (size_t i = 0; i < samples.size(); i++)
		samples[i] = static_cast<int16_t>(
		        std::lround(amplitude * std::sin(2 * std::numbers::pi * 440 * i / 16000)));
	return samples;
}

double rms(const std::vector<int16_t> &samples, size_t from, size_t to)
{
	// Covers the samples from FROM up to but not including TO; TO must be the larger, since an
	// empty range would divide by zero.
	double sum = 0;
	for (size_t i = from; i < to; i++)
		sum += static_cast<double>(samples[i]) * samples[i];
	return std::sqrt(sum / static_cast<double>(to - from));
}

TEST_F(AoPluginTest, GainControlRaisesQuietAndLimitsLoudPlayedAudio)
{
	install_both();
	dsp_->set_time_scale(8);
	start_client_output();
	ASSERT_EQ(VOV_AO_CacheSwitch(0, 0, 0), 0);
	ASSERT_EQ(VOV_AO_EnableAgc(&attr_, 3, 9), 0);
	auto quiet = tone(1036, 2.0); // -30 dBFS
	auto loud = tone(32767, 2.0);
	ASSERT_EQ(send_in_frames(quiet, 640), 0);
	ASSERT_EQ(send_in_frames(loud, 640), 0);
	ASSERT_EQ(VOV_AO_FlushChnBuf(0, 0), 0);
	auto played = as_samples(dsp_->played());
	ASSERT_GE(played.size(), 4u * 16000);
	// Only the second second of the quiet tone is measured, which leaves the gain the first one to
	// settle. 9 dB is a factor of about 2.82, taking the peak of 1036 to about 2920, far below the
	// limit.
	double raised_db = 20 * std::log10(rms(played, 16000, 32000) / rms(quiet, 16000, 32000));
	EXPECT_NEAR(raised_db, 9.0, 0.3);
	int peak = 0;
	for (size_t i = 32000; i < 64000; i++)
		peak = std::max(peak, std::abs(int{played[i]}));
	// 3 dB below full scale: 32767 x 10^(-3/20) is about 23197.4, rounded up. The loop starts at
	// the very first loud sample, so the limiter gets no time to react.
	EXPECT_LE(peak, 23198);
}

// Switching both steps on and off while another thread sends, then stopping and restarting the
// device: no step may run on a freed instance or in an unloaded library.
TEST_F(AoPluginTest, SwitchingWhileSendingAndAcrossADeviceRestartIsSafe)
{
	install_both();
	dsp_->set_time_scale(8);
	start_client_output();
	ASSERT_EQ(VOV_AO_CacheSwitch(0, 0, 0), 0);
	std::atomic<bool> sending{true};
	auto sender = std::async(std::launch::async, [&] {
		int failures = 0;
		while (sending)
			failures += send(pcm_frame(640)) != 0;
		return failures;
	});
	for (int round = 0; round < 20; round++) {
		// These checks are EXPECT and not ASSERT: a return from here would destroy the future
		// while the flag is still true, and its destructor would wait forever for the sender.
		EXPECT_EQ(VOV_AO_EnableHpf(&attr_), 0);
		EXPECT_EQ(VOV_AO_EnableAgc(&attr_, 3, 9), 0);
		// The repeated enable swaps the instance while the sender may be processing with the old
		// one.
		EXPECT_EQ(VOV_AO_EnableAgc(&attr_, 3, 9), 0);
		std::this_thread::sleep_for(5ms);
		EXPECT_EQ(VOV_AO_DisableAgc(), 0);
		EXPECT_EQ(VOV_AO_DisableHpf(), 0);
	}
	EXPECT_EQ(VOV_AO_EnableHpf(&attr_), 0);
	EXPECT_EQ(VOV_AO_EnableAgc(&attr_, 3, 9), 0);
	// The sender has to end before the device stops, since a send to a disabled channel fails and
	// would be counted.
	sending = false;
	EXPECT_EQ(sender.get(), 0);

	ASSERT_EQ(VOV_AO_DisableChn(0, 0), 0);
	ASSERT_EQ(VOV_AO_Disable(0), 0);
	EXPECT_THAT(loaded_objects(), Not(Contains(agc_)));
	size_t played_before = dsp_->played_size();
	start_client_output();
	ASSERT_EQ(VOV_AO_CacheSwitch(0, 0, 0), 0);
	auto input = pcm_frame(4 * 640);
	ASSERT_EQ(send_in_frames(input, 640), 0);
	ASSERT_EQ(VOV_AO_FlushChnBuf(0, 0), 0);
	// The restarted device plays unprocessed audio: both steps went off with the unload.
	auto played = as_samples(dsp_->played());
	// played_size() counts bytes, hence the halving. The slice ends after the input's length, as
	// the flush may add silence behind it.
	std::vector<int16_t> tail(played.begin() + static_cast<long>(played_before / 2),
	                          played.begin() +
	                                  static_cast<long>(played_before / 2 + input.size()));
	EXPECT_EQ(tail, input);
}

} // namespace
} // namespace zercam::test
