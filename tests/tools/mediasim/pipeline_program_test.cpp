// mediasim --pipeline as an SDK user meets it: the camera captures only while a client has a
// channel its pictures reach, a snapshot the road has no picture for is answered within the
// client's wait, and --encoder chooses what the pictures hold. Each case runs in a child of its
// own, with its own IPC namespace, root and deadline.
#include <gtest/gtest.h>

#include <dirent.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "qv_video.h"
#include "tests/support/child_deadline.h"
#include "tests/support/host_tool.h"
#include "tests/tools/mediasim/program_run.h"
#include "vov_sync.h"

namespace {

using namespace std::chrono_literals;
using zercam::test::holds;

constexpr auto kPipelineDeadline = 120s;
// The service answers a fetch with no picture after 1.5 s, inside the client's 2-s wait; a
// sanitizer build with every CPU busy has taken 12 s for the whole snapshot. What this bound
// catches is a fetch answered only at the service's stop.
constexpr auto kSnapshotAnswered = 60s;
// The first picture of a road just started, with every CPU busy; inside the case's deadline, so
// that a picture that never comes is told as such.
constexpr auto kFirstPictureWait = 90s;

// True when process PID has a thread named NAME (the simulated sensor's "video-soc" runs only
// while the camera captures).
bool has_thread(pid_t pid, const std::string &name)
{
	const std::string tasks = "/proc/" + std::to_string(pid) + "/task";
	DIR *dir = opendir(tasks.c_str());
	if (!dir)
		return false;
	bool found = false;
	while (dirent *entry = readdir(dir)) {
		std::ifstream comm(tasks + "/" + entry->d_name + "/comm");
		std::string line;
		found = found || (std::getline(comm, line) && line == name);
	}
	closedir(dir);
	return found;
}

// Waits until the thread's presence is WANTED; the road starts and stops its capture on the
// service's loop, after the reply that let the client go on.
bool wait_thread(pid_t pid, const std::string &name, bool wanted)
{
	const auto until = std::chrono::steady_clock::now() + 30s;
	while (has_thread(pid, name) != wanted)
		if (std::chrono::steady_clock::now() > until)
			return false;
		else
			std::this_thread::sleep_for(10ms);
	return true;
}

// Runs BODY as an SDK user of mediasim --pipeline started with EXTRA options.
void against_pipeline(const std::vector<std::string> &extra, const mediasim_test::ClientBody &body)
{
	const auto args = [&](const std::string &root) {
		std::filesystem::create_directories(root + "/proc");
		// The pipeline's frames at the sensor's full size need this much reserved memory.
		std::ofstream(root + "/proc/cmdline") << "console=ttyS1 rmem=64M@0x2a00000\n";
		std::vector<std::string> words = {"--pipeline"};
		words.insert(words.end(), extra.begin(), extra.end());
		return words;
	};
	mediasim_test::as_client_of(args, body, kPipelineDeadline);
}

TEST(MediasimPipeline, CapturesOnlyWhileAChannelIsRead)
{
	against_pipeline({}, [](pid_t pid, const std::string &) {
		if (!holds(!has_thread(pid, "video-soc"), "the camera captures with no client"))
			return false;
		for (unsigned type : {1u, 2u, 3u, 4u}) {
			if (!holds(VOV_Sync_Client_ChannelCreate(static_cast<int>(type), type,
			                                         nullptr, nullptr) == 0,
			           "no channel") ||
			    !holds(wait_thread(pid, "video-soc", true),
			           "the camera does not capture for a channel") ||
			    !holds(VOV_Sync_Client_ChannelDestroy(static_cast<int>(type)) == 0,
			           "the channel stays") ||
			    !holds(wait_thread(pid, "video-soc", false),
			           "the camera captures after the last channel"))
				return false;
		}
		// Channels of other types are not the road's.
		return holds(VOV_Sync_Client_ChannelCreate(6, 6, nullptr, nullptr) == 0,
		             "no channel") &&
		       holds(!has_thread(pid, "video-soc"), "the camera captures for audio") &&
		       holds(VOV_Sync_Client_ChannelDestroy(6) == 0, "the channel stays");
	});
}

// Nobody reads the main stream, whose encoder channel the snapshot's shares its stream buffers
// with: once they are full a snapshot has no picture, and before that it may still get one. Either
// way the second snapshot is answered, where a fetch with no picture once waited for the stop.
TEST(MediasimPipeline, ASecondSnapshotWithoutAStreamIsAnswered)
{
	against_pipeline({}, [](pid_t, const std::string &root) {
		Qv_JpgSnapShotTake((root + "/snap.jpg").c_str());
		const auto begin = std::chrono::steady_clock::now();
		const int second = Qv_JpgSnapShotTake((root + "/second.jpg").c_str());
		const auto took = std::chrono::steady_clock::now() - begin;
		return holds(second == 0 || second == -1,
		             "the second snapshot gave another result") &&
		       holds(took < kSnapshotAnswered, "the second snapshot waited too long");
	});
}

// The main stream's packs as the callback gets them, up to the first whole picture: the packs of
// the first record that holds a slice, complete once the next record begins.
struct FirstPicture {
	std::mutex mutex;
	std::condition_variable changed;
	std::string bytes;
	int32_t seq = -1;
	bool has_slice = false;
	bool complete = false;
};
FirstPicture g_first;

// A pack begins with its unit's start code; the unit type is the byte after it.
bool is_slice(const void *data, int32_t length)
{
	const auto *bytes = static_cast<const unsigned char *>(data);
	if (length < 5 || bytes[0] != 0 || bytes[1] != 0 || bytes[2] != 0 || bytes[3] != 1)
		return false;
	const int type = bytes[4] & 0x1f;
	return type == 1 || type == 5;
}

void collect_first_picture(int32_t, void *data, int32_t length, int32_t seq)
{
	std::lock_guard lock(g_first.mutex);
	if (g_first.complete)
		return;
	if (seq != g_first.seq && g_first.has_slice) {
		g_first.complete = true;
		g_first.changed.notify_all();
		return;
	}
	if (seq != g_first.seq)
		g_first.bytes.clear();
	g_first.seq = seq;
	g_first.has_slice = g_first.has_slice || is_slice(data, length);
	g_first.bytes.append(static_cast<const char *>(data), static_cast<size_t>(length));
}

// The bytes of the main stream's first whole picture; empty when none came before the deadline.
std::string first_main_picture()
{
	if (Qv_VideoStreamStart(0, 2000, collect_first_picture) != 0)
		return {};
	std::unique_lock lock(g_first.mutex);
	g_first.changed.wait_for(lock, kFirstPictureWait, [] { return g_first.complete; });
	std::string picture = g_first.complete ? g_first.bytes : std::string();
	lock.unlock();
	Qv_VideoStreamStop(0);
	return picture;
}

// The bytes of the picture's first slice unit, from its start code to the next one.
size_t slice_bytes(const std::string &picture)
{
	const std::string start_code("\0\0\0\1", 4);
	for (size_t at = picture.find(start_code); at != std::string::npos;) {
		const size_t next = picture.find(start_code, at + start_code.size());
		const size_t end = next == std::string::npos ? picture.size() : next;
		if (is_slice(picture.data() + at, static_cast<int32_t>(end - at)))
			return end - at;
		at = next;
	}
	return 0;
}

// The start code, the unit header and an I slice's header at the sensor's size fit in this; the
// core's coded bytes follow them.
constexpr size_t kSliceHeadersMost = 16;

// What the main stream's first picture holds, by the encoder's work. One picture is enough, so a
// case costs one started road and the pictures made until the first reaches the client, which
// waits for it as long as the deadline allows.
TEST(MediasimPipeline, TheEncoderOptionChoosesWhatThePicturesHold)
{
	// clang-format off
	struct Case {
		const char *work;
		// The slice carries the core's bytes, not only its headers ...
		bool slice_data;
		// ... and ffmpeg decodes the picture without an error.
		bool decodes;
	} cases[] = {
	        {"mosaic",  true,  true},
	        {"pattern", true,  false},
	        {"zero",    false, false},
	};
	// clang-format on
	const bool can_decode = zercam::test::have_tool(zercam::test::kFfmpeg);
	for (const auto &c : cases) {
		SCOPED_TRACE(c.work);
		against_pipeline({"--encoder", c.work}, [&](pid_t, const std::string &root) {
			const std::string picture = first_main_picture();
			if (!holds(!picture.empty(), "no picture came") ||
			    !holds((slice_bytes(picture) > kSliceHeadersMost) == c.slice_data,
			           "the slice is not what the encoder writes"))
				return false;
			if (!can_decode)
				return true;
			const std::string path = root + "/first.h264";
			std::ofstream(path, std::ios::binary) << picture;
			const std::string decode = std::string(zercam::test::kFfmpeg.path) +
			                           " -v error -xerror -i " + path +
			                           " -f null - >/dev/null 2>&1";
			return holds((std::system(decode.c_str()) == 0) == c.decodes,
			             "ffmpeg does not read the picture as the encoder codes it");
		});
	}
}

} // namespace
