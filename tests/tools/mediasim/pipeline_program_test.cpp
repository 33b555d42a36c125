// mediasim --pipeline as an SDK user meets it: the camera captures only while a client has a
// channel its pictures reach, a snapshot the road has no picture for is answered within the
// client's wait. Each case runs in a child of its
// own, with its own IPC namespace, root and deadline.
#include <gtest/gtest.h>

#include <dirent.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "qv_video.h"
#include "tests/support/child_deadline.h"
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

} // namespace
