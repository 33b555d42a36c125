// Local playback and the microphone, on the simulated sound device and against mediasim.
#include <dirent.h>

#include <gmock/gmock.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "app/client_thread.h"
#include "app/qv_audio_internal.h"
#include "platform/device.h"
#include "platform/process_long.h"
#include "platform/sim/sound_device.h"
#include "platform/sound_requests.h"
#include "qv_audio.h"
#include "qv_system.h"
#include "qv_video.h"
#include "tests/app/media_fixture.h"
#include "tests/support/capture.h"
#include "tests/support/child_deadline.h"
#include "tests/support/task_watch.h"
#include "vov_audio.h"

namespace qv_test {
namespace {

using namespace qv;

// A raw PCM file of SAMPLES 16-bit samples of VALUE, then TAIL bytes of another value.
std::string pcm_file(const std::string &path, size_t samples, int16_t value, size_t tail = 0)
{
	std::ofstream out(path, std::ios::binary);
	for (size_t i = 0; i < samples; i++)
		out.write(reinterpret_cast<const char *>(&value), sizeof value);
	for (size_t i = 0; i < tail; i++)
		out.put(0x55);
	return path;
}

size_t thread_count()
{
	auto tasks = std::filesystem::directory_iterator("/proc/self/task");
	return static_cast<size_t>(std::distance(begin(tasks), end(tasks)));
}

// Samples of the library's output stream (16000 Hz, mono) in SECONDS of sound.
constexpr size_t samples_in_seconds(size_t seconds)
{
	return 16000 * seconds;
}

// Whether the library's playback is over: while a file plays, a live frame is dropped with a line.
bool no_file_plays()
{
	std::vector<int16_t> frame(320, 1000);
	return zercam::test::printed_by([&] {
		       Qv_AudioPlayFrame(frame.data(), 640);
	       }).find("is playing audio file") == std::string::npos;
}

// Whether the thread named NAME has left the task list before DEADLINE: a joined thread leaves it
// as it finishes exiting, one that plays on does not.
bool thread_leaves(const std::string &name, std::chrono::seconds deadline)
{
	const auto end = std::chrono::steady_clock::now() + deadline;
	while (zercam::test::thread_named(name) != 0) {
		if (std::chrono::steady_clock::now() >= end)
			return false;
		std::this_thread::yield();
	}
	return true;
}

// Whether audio output's every period is queued or playing before DEADLINE: the next send that
// completes a period then waits for room.
bool output_fills(std::chrono::seconds deadline)
{
	const auto end = std::chrono::steady_clock::now() + deadline;
	AoChnState state{};
	while (VOV_AO_QueryChnStat(0, 0, &state) == 0 && state.chnFreeNum > 0) {
		if (std::chrono::steady_clock::now() >= end)
			return false;
		std::this_thread::yield();
	}
	return state.chnFreeNum == 0;
}

std::vector<int16_t> samples_of(const std::vector<uint8_t> &bytes)
{
	std::vector<int16_t> samples(bytes.size() / 2);
	std::memcpy(samples.data(), bytes.data(), samples.size() * 2);
	return samples;
}

class AudioTest : public MediaTest {
protected:
	void SetUp() override
	{
		MediaTest::SetUp();
		dsp_ = std::make_shared<plat::sim::SoundDevice>();
		plat::register_device("/dev/dsp", dsp_);
		ASSERT_EQ(Qv_AudioPlayInit(), 0);
	}

	void TearDown() override
	{
		dsp_->hold_writes(false);
		qv_playback_wait_idle();
		qv_microphone_shutdown();
		Qv_AudioPlayDeinit();
		plat::unregister_device("/dev/dsp");
		MediaTest::TearDown();
	}

	std::string path(const std::string &name) const { return root_->path() + "/" + name; }

	std::shared_ptr<plat::sim::SoundDevice> dsp_;
};

TEST_F(AudioTest, FilePlaysWholeChunksThenTheFlushSilence)
{
	// 1600 bytes: two chunks of 640, and 320 bytes that are not played.
	auto file = pcm_file(path("a.pcm"), 640, 3000, 320);
	ASSERT_EQ(Qv_AudioPlayFile(file.c_str()), 0);
	qv_playback_wait_idle();
	auto played = samples_of(dsp_->played());
	ASSERT_GE(played.size(), 640u);
	EXPECT_NE(played[0], 0);
	for (size_t i = 0; i < played.size(); i++)
		ASSERT_EQ(played[i], i < 640 ? played[0] : 0) << "sample " << i;
}

TEST_F(AudioTest, LiveFramesAreDroppedWhileAFilePlaysAndPlayAgainAfter)
{
	dsp_->hold_writes(true);
	auto file = pcm_file(path("long.pcm"), 640 * 40, 3000);
	ASSERT_EQ(Qv_AudioPlayFile(file.c_str()), 0);
	ASSERT_TRUE(dsp_->wait_write_waiting(10s));
	std::vector<int16_t> frame(320, 1000);
	EXPECT_EQ(zercam::test::printed_by([&] { Qv_AudioPlayFrame(frame.data(), 640); }),
	          "is playing audio file, discard current frame\n");
	dsp_->hold_writes(false);
	qv_playback_wait_idle();
	EXPECT_EQ(zercam::test::printed_by([&] { Qv_AudioPlayFrame(frame.data(), 640); }), "");
}

TEST_F(AudioTest, MissingFileLeavesLiveFramesPlaying)
{
	auto missing = path("missing.pcm");
	EXPECT_EQ(zercam::test::printed_by([&] {
		          ASSERT_EQ(Qv_AudioPlayFile(missing.c_str()), 0);
		          qv_playback_wait_idle();
	          }),
	          "[ERROR] auido_play_proc: fopen " + missing + " failed\n");
	std::vector<int16_t> frame(320, 1000);
	EXPECT_EQ(zercam::test::printed_by([&] { Qv_AudioPlayFrame(frame.data(), 640); }), "");
}

TEST_F(AudioTest, SecondFileStartsWhenTheFirstEnds)
{
	auto first = pcm_file(path("first.pcm"), 640, 3000);
	auto second = pcm_file(path("second.pcm"), 640, 3000);
	ASSERT_EQ(Qv_AudioPlayFile(first.c_str()), 0);
	ASSERT_EQ(Qv_AudioPlayFile(second.c_str()), 0);
	// The first file's flush returned, so all of it was played before the second began.
	EXPECT_GE(dsp_->played_size(), 1280u);
	qv_playback_wait_idle();
}

TEST_F(AudioTest, SecondFileStartsAlongsideALongFirstAfterAboutFiveSeconds)
{
	dsp_->hold_writes(true);
	auto first = pcm_file(path("first.pcm"), 640 * 40, 3000);
	auto second = pcm_file(path("second.pcm"), 640, 3000);
	ASSERT_EQ(Qv_AudioPlayFile(first.c_str()), 0);
	const double waited =
	        sync_test::seconds_of([&] { ASSERT_EQ(Qv_AudioPlayFile(second.c_str()), 0); });
	EXPECT_GE(waited, 4.5);
	EXPECT_LT(waited, 20.0);
	dsp_->hold_writes(false);
}

TEST_F(AudioTest, TwentyFilesLeaveNoThreadBehind)
{
	auto file = pcm_file(path("short.pcm"), 640, 3000);
	ASSERT_EQ(Qv_AudioPlayFile(file.c_str()), 0);
	qv_playback_wait_idle();
	const size_t threads = thread_count() + 1;
	for (int i = 0; i < 20; i++)
		ASSERT_EQ(Qv_AudioPlayFile(file.c_str()), 0);
	qv_playback_wait_idle();
	// A detached thread leaves the task list just after it ends.
	const auto deadline = std::chrono::steady_clock::now() + 10s;
	while (thread_count() > threads && std::chrono::steady_clock::now() < deadline)
		std::this_thread::yield();
	EXPECT_LE(thread_count(), threads);
}

TEST_F(AudioTest, LiveFramesAndFilesFromManyThreadsShareTheOutput)
{
	auto file = pcm_file(path("short.pcm"), 640, 3000);
	std::thread live([] {
		std::vector<int16_t> frame(320, 1000);
		for (int i = 0; i < 50; i++)
			Qv_AudioPlayFrame(frame.data(), 640);
	});
	// Joined before any assertion returns early.
	std::vector<int> played;
	for (int i = 0; i < 5; i++)
		played.push_back(Qv_AudioPlayFile(file.c_str()));
	live.join();
	EXPECT_EQ(played, std::vector<int>(5, 0));
	qv_playback_wait_idle();
}

TEST_F(AudioTest, VolumeIsSetAndReadBack)
{
	int result = -1;
	EXPECT_EQ(zercam::test::printed_by([&] { result = Qv_AudioPlaySetVolume(54); }),
	          "Audio Out GetVol vol:54\n");
	EXPECT_EQ(result, 0);
}

TEST_F(AudioTest, DeinitTakesEveryStepDownWhicheverFails)
{
	// clang-format off
	const struct {
		const char *name;
		unsigned long failing; // the device request that fails (0: none)
		int result;
		const char *printed;
	} rows[] = {
	        {"all steps fine", 0, 0, ""},
	        {"flush fails", plat::sound::SNDCTL_EXT_SYNC_STREAM, -1, "VOV_AO_FlushChnBuf error\n"},
	};
	// clang-format on
	bool set_up = true; // by the fixture, for the first row
	for (const auto &row : rows) {
		SCOPED_TRACE(row.name);
		if (!set_up)
			zercam::test::printed_by([] { ASSERT_EQ(Qv_AudioPlayInit(), 0); });
		set_up = false;
		if (row.failing)
			dsp_->fail_request(row.failing, EIO);
		const size_t before = dsp_->event_texts().size();
		int result = 0;
		EXPECT_EQ(zercam::test::printed_by([&] { result = Qv_AudioPlayDeinit(); }),
		          row.printed);
		EXPECT_EQ(result, row.result);
		const auto events = dsp_->event_texts();
		EXPECT_THAT(std::vector<std::string>(events.begin() + static_cast<long>(before),
		                                     events.end()),
		            testing::IsSupersetOf({"disable 1", "close"}));
		EXPECT_FALSE(dsp_->stream_enabled());
		if (row.failing)
			dsp_->fail_request(row.failing, 0);
	}
	// Nothing is left to take down: no step runs, and nothing is printed.
	const size_t before = dsp_->event_texts().size();
	int result = 0;
	EXPECT_EQ(zercam::test::printed_by([&] { result = Qv_AudioPlayDeinit(); }), "");
	EXPECT_EQ(result, -1);
	EXPECT_EQ(dsp_->event_texts().size(), before);
}

void collect_audio(int32_t userArg, void *data, int32_t length, int32_t time)
{
	Collector::instance().add(userArg, data, length, time);
}

TEST_F(AudioTest, MicrophoneHandsTheServiceToneWithRisingTimes)
{
	mediasim::MediaOptions options;
	options.audio_tone_hz = 1000;
	start_media(options);
	const auto tone = mediasim::tone_bytes(1000, 640);
	int result = -1;
	EXPECT_EQ(zercam::test::printed_by([&] { result = Qv_AudioSetMicrophoneMute(1); }),
	          "AI SetMute:1\n");
	EXPECT_EQ(result, 0);
	Qv_AudioStreamStartMicrophone(7, collect_audio);
	ASSERT_TRUE(Collector::instance().wait_bytes(7, 20 * 640, 10s));
	EXPECT_EQ(Qv_AudioSetMicrophoneMute(0), 0);
	qv_microphone_shutdown();
	barrier();

	auto pieces = Collector::instance().pieces(7);
	for (size_t i = 0; i < pieces.size(); i++) {
		SCOPED_TRACE(i);
		EXPECT_EQ(pieces[i].bytes, tone);
		if (i > 0) {
			EXPECT_GE(pieces[i].stamp - pieces[i - 1].stamp, 0);
		}
	}
	// The set-up requests on the microphone's channel, in order; mute travels on it while the
	// microphone runs, on the system channel otherwise.
	std::vector<std::pair<uint32_t, unsigned>> sets;
	for (const auto &entry : service_->journal().entries())
		if (entry.code != VOV_SYNC_MSG_AI_GETFRAME &&
		    entry.code != VOV_SYNC_MSG_AI_RELEASEFRAME &&
		    entry.code != VOV_SYNC_MSG_ISP_GETRUNNINGMODE)
			sets.emplace_back(entry.code, entry.chn_type);
	const std::vector<std::pair<uint32_t, unsigned>> expected = {
	        {VOV_SYNC_MSG_SYS_CREATECHN, 0},  {VOV_SYNC_MSG_AI_SETVOLMUTE, 0},
	        {VOV_SYNC_MSG_SYS_CREATECHN, 6},  {VOV_SYNC_MSG_AI_FLUSHFRAME, 6},
	        {VOV_SYNC_MSG_AI_STARTFRAME, 6},  {VOV_SYNC_MSG_AI_SETGAIN, 6},
	        {VOV_SYNC_MSG_AI_ENABLEAEC, 6},   {VOV_SYNC_MSG_AI_SETVOLMUTE, 6},
	        {VOV_SYNC_MSG_SYS_DESTROYCHN, 6},
	};
	EXPECT_EQ(sets, expected);
	EXPECT_EQ(entries_of(VOV_SYNC_MSG_AI_SETGAIN)[0].body, sync_test::bytes_of(int32_t{26}));
	EXPECT_EQ(handlers_->outstanding(6), 0u);
	EXPECT_EQ(handlers_->bogus_releases(), 0u);
}

TEST_F(AudioTest, RefusedMicrophoneFetchesGetNoCallbackAndNoRelease)
{
	start_media();
	// Refused: nothing handed out, and the client is sent nothing it could take.
	const auto refused = mediasim::ReplyFault::refused();
	for (int i = 0; i < 3; i++)
		service_->faults().add(VOV_SYNC_MSG_AI_GETFRAME, 6, refused);
	Qv_AudioStreamStartMicrophone(7, collect_audio);
	ASSERT_TRUE(Collector::instance().wait_bytes(7, 5 * 640, 10s));
	qv_microphone_shutdown();
	barrier();
	const size_t fetched = entries_of(VOV_SYNC_MSG_AI_GETFRAME).size();
	EXPECT_EQ(entries_of(VOV_SYNC_MSG_AI_RELEASEFRAME).size(), fetched - 3);
	EXPECT_EQ(Collector::instance().pieces(7).size(), fetched - 3);
	EXPECT_EQ(handlers_->outstanding(6), 0u);
	EXPECT_EQ(handlers_->bogus_releases(), 0u);
}

TEST_F(AudioTest, MicrophoneWithoutCallbackEndsAfterReleasingItsFrame)
{
	start_media();
	Qv_AudioStreamStartMicrophone(7, nullptr);
	// The frame fetched is given back, and the thread asks for no other.
	ASSERT_TRUE(wait_handled_request(VOV_SYNC_MSG_AI_RELEASEFRAME, 6));
	qv_microphone_shutdown();
	barrier();
	EXPECT_EQ(entries_of(VOV_SYNC_MSG_AI_GETFRAME).size(), 1u);
	EXPECT_EQ(entries_of(VOV_SYNC_MSG_AI_RELEASEFRAME).size(), 1u);
	EXPECT_EQ(handlers_->outstanding(6), 0u);
}

// The first callback waits until the microphone's stop is under way, then starts it again.
std::atomic<bool> restarted{false};

void restart_microphone(int32_t userArg, void *data, int32_t length, int32_t time)
{
	collect_audio(userArg, data, length, time);
	if (restarted.exchange(true))
		return;
	while (!client_thread(6).stop_requested())
		std::this_thread::yield();
	Qv_AudioStreamStartMicrophone(userArg, restart_microphone);
}

// The start from the callback is refused while the stop is under way, with its failure line, and
// the shut-down ends the microphone all the same. In a child with a deadline: today's fault is a
// deadlock.
TEST_F(AudioTest, MicrophoneCallbackStartingAgainDuringSystemDeinitIsRefused)
{
	handlers_ = std::make_unique<mediasim::MediaHandlers>(live());
	handlers_->install(start_service());
	zercam::test::expect_child_succeeds_within(60s, [&] {
		using zercam::test::holds;
		if (!holds(Qv_SystemInit() == 0, "init failed"))
			return false;
		Qv_AudioStreamStartMicrophone(7, restart_microphone);
		if (!holds(Collector::instance().wait_bytes(7, 1, 10s), "no microphone frame"))
			return false;
		const std::string printed = zercam::test::printed_by(Qv_SystemDeinit);
		return holds(printed.find("VOV_Sync_Client_ChannelCreate(6) failed\n") !=
		                     std::string::npos,
		             ("printed: " + printed).c_str()) &&
		       holds(!client_thread(6).started(), "the microphone thread is left") &&
		       holds(!service_->channel_created(6), "the microphone channel is left") &&
		       holds(handlers_->outstanding(6) == 0, "a frame was not released");
	});
}

// The whole library started and shut down: every thread it started ends before the client it uses.
TEST_F(AudioTest, SystemDeinitEndsStreamsMicrophoneAndPlaybackFirst)
{
	handlers_ = std::make_unique<mediasim::MediaHandlers>(live());
	handlers_->install(start_service());
	for (unsigned type : {1u, 2u})
		handlers_->streams().set_units(type, sync_test::stream_units());
	ASSERT_EQ(Qv_SystemInit(), 0);
	ASSERT_EQ(Qv_VideoStreamStart(0, 800, collect_stream), 0);
	ASSERT_EQ(Qv_VideoStreamStart(1, 300, collect_stream), 0);
	Qv_AudioStreamStartMicrophone(7, collect_audio);
	// Half a second of sound.
	auto file = pcm_file(path("long.pcm"), 640 * 25, 3000);
	ASSERT_EQ(Qv_AudioPlayFile(file.c_str()), 0);
	ASSERT_TRUE(Collector::instance().wait_bytes(0, 1, 10s));
	ASSERT_TRUE(Collector::instance().wait_bytes(1, 1, 10s));
	ASSERT_TRUE(Collector::instance().wait_bytes(7, 1, 10s));

	Qv_SystemDeinit();
	for (int slot : {1, 2, 6})
		EXPECT_FALSE(client_thread(slot).started()) << "slot " << slot;
	EXPECT_TRUE(no_file_plays());
	// The last request of the shut-down destroys the frame channel.
	ASSERT_TRUE(wait_handled_request(VOV_SYNC_MSG_SYS_DESTROYCHN, 4));
	for (unsigned type = 0; type < 7; type++) {
		EXPECT_FALSE(service_->channel_created(type)) << "type " << type;
		EXPECT_EQ(handlers_->outstanding(type), 0u) << "type " << type;
	}
	EXPECT_EQ(handlers_->bogus_releases(), 0u);
}

// Playback ends after the chunk in progress and its thread is joined: the shut-down does not wait
// for the rest of the file, nor for room in a device that takes no more. The file is far longer
// than a shut-down may take under any load.
TEST_F(AudioTest, SystemDeinitDuringALongFileEndsItAndLeavesNoPlaybackThread)
{
	// clang-format off
	const struct {
		const char *name;
		bool stalled; // the device's first write never returns, so the file's send waits for room
	} rows[] = {
	        {"device playing", false},
	        {"device stalled", true},
	};
	// clang-format on
	handlers_ = std::make_unique<mediasim::MediaHandlers>(live());
	handlers_->install(start_service());
	auto file = pcm_file(path("long.pcm"), samples_in_seconds(30), 3000);
	const size_t file_bytes = std::filesystem::file_size(file);
	for (const auto &row : rows) {
		SCOPED_TRACE(row.name);
		zercam::test::expect_child_succeeds_within(60s, [&] {
			using zercam::test::holds;
			dsp_->hold_writes(row.stalled);
			if (!holds(Qv_SystemInit() == 0, "init failed") ||
			    !holds(Qv_AudioPlayFile(file.c_str()) == 0, "the file did not start") ||
			    !holds(dsp_->wait_write_waiting(10s, 640),
			           "the file did not begin to play") ||
			    !holds(!row.stalled || output_fills(10s), "the output did not fill"))
				return false;
			Qv_SystemDeinit();
			return holds(dsp_->received() < file_bytes,
			             "the shut-down waited for the whole file") &&
			       holds(no_file_plays(),
			             "the shut-down returned before playback ended") &&
			       holds(thread_leaves("auido_play_proc", 10s),
			             "a playback thread is left");
		});
	}
}

// Returning from main while a file plays: the client threads' exit stage ends the file, so it is
// over before audio output stops under it, and the process exits cleanly.
TEST_F(AudioTest, AFilePlayingWhenMainReturnsEndsBeforeAudioOutputStops)
{
	auto file = pcm_file(path("long.pcm"), samples_in_seconds(30), 3000);
	zercam::test::expect_child_succeeds_within(60s, [&] {
		using zercam::test::holds;
		if (!holds(Qv_AudioPlayFile(file.c_str()) == 0, "the file did not start") ||
		    !holds(dsp_->wait_write_waiting(10s, 640), "the file did not begin to play"))
			return false;
		plat::at_process_exit(plat::ExitStage::media_client, [] {
			if (!holds(no_file_plays(),
			           "a file plays on after the client threads' stage"))
				std::_Exit(1);
		});
		return true;
	});
}

} // namespace
} // namespace qv_test
