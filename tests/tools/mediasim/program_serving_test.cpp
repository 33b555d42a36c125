// The mediasim program as an SDK user meets it: files larger than a stream record of old, paced
// records, and the in-process test features (tone, faults; QR frames in program_qr_test.cpp) asked
// for on its command line. Each case runs in a child of its own, with its own IPC namespace, root
// and deadline.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <fstream>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "app/qv_audio_internal.h"
#include "qv_audio.h"
#include "qv_video.h"
#include "tests/support/child_deadline.h"
#include "tests/tools/mediasim/program_run.h"
#include "tools/mediasim/media_handlers.h"
#include "vov_sync.h"

namespace {

using namespace std::chrono_literals;
using mediasim_test::file_text;
using zercam::test::holds;

constexpr auto kServingDeadline = 60s;

void against_mediasim(const mediasim_test::ArgsFor &args,
                      const std::function<bool(const std::string &root)> &body)
{
	mediasim_test::as_client_of(
	        args, [&](pid_t, const std::string &root) { return body(root); }, kServingDeadline);
}

// A JPEG picture of BYTES bytes: one unit, as no start code begins it.
std::string jpeg_of(size_t bytes)
{
	std::string picture = "\xff\xd8";
	for (size_t i = 0; picture.size() < bytes - 2; i++)
		picture += static_cast<char>('a' + i % 26);
	return picture + "\xff\xd9";
}

// An AVC clip of two GOPs whose I-frames take 10 KB each: parameter sets, then an IDR slice and
// P slices of a few hundred bytes, each unit with its start code.
std::string clip_with_large_i_frames()
{
	const auto unit = [](unsigned char header, size_t bytes) {
		std::string unit("\0\0\0\1", 4);
		unit += static_cast<char>(header);
		for (size_t i = 0; unit.size() < bytes; i++)
			unit += static_cast<char>(0x40 + (i * 7 + bytes) % 61);
		return unit;
	};
	std::string clip = unit(0x67, 24) + unit(0x68, 8);
	for (int gop = 0; gop < 2; gop++) {
		clip += unit(0x65, 10 * 1024);
		for (int p = 0; p < 6; p++)
			clip += unit(0x41, 300 + 40 * static_cast<size_t>(p));
	}
	return clip;
}

// What the main stream's callback was given, in order.
struct StreamBytes {
	std::mutex mutex;
	std::condition_variable grew;
	std::string bytes;
	// When each record's first piece came (a record that wraps round the ring comes in two).
	std::vector<std::chrono::steady_clock::time_point> records;
	int32_t last_seq = -1;
};
StreamBytes g_main;

void collect_main(int32_t, void *data, int32_t length, int32_t seq)
{
	std::lock_guard lock(g_main.mutex);
	g_main.bytes.append(static_cast<const char *>(data), static_cast<size_t>(length));
	if (seq != g_main.last_seq)
		g_main.records.push_back(std::chrono::steady_clock::now());
	g_main.last_seq = seq;
	g_main.grew.notify_all();
}

// Starts the main stream, waits until BYTES bytes came, stops it and returns them all.
std::string main_stream_bytes(size_t bytes)
{
	if (Qv_VideoStreamStart(0, 2000, collect_main) != 0)
		return {};
	{
		std::unique_lock lock(g_main.mutex);
		g_main.grew.wait_for(lock, kServingDeadline,
		                     [&] { return g_main.bytes.size() >= bytes; });
	}
	Qv_VideoStreamStop(0);
	std::lock_guard lock(g_main.mutex);
	return g_main.bytes;
}

TEST(MediasimServing, ASnapshotLargerThanTheOldRingComesWhole)
{
	const std::string picture = jpeg_of(15 * 1024);
	against_mediasim(
	        [&](const std::string &root) {
		        std::ofstream(root + "/big.jpg", std::ios::binary) << picture;
		        return std::vector<std::string>{"--stream", "3:" + root + "/big.jpg"};
	        },
	        [&](const std::string &root) {
		        const std::string path = root + "/snap.jpg";
		        // Twice: the second picture comes out of the ring past the first.
		        for (int take = 0; take < 2; take++)
			        if (!holds(Qv_JpgSnapShotTake(path.c_str()) == 0, "no snapshot") ||
			            !holds(file_text(path) == picture, "the picture is not whole"))
				        return false;
		        return true;
	        });
}

TEST(MediasimServing, AClipWithLargeIFramesComesWholeAndInOrder)
{
	const std::string clip = clip_with_large_i_frames();
	against_mediasim(
	        [&](const std::string &root) {
		        std::ofstream(root + "/clip.h264", std::ios::binary) << clip;
		        return std::vector<std::string>{"--stream", "1:" + root + "/clip.h264"};
	        },
	        [&](const std::string &) {
		        const std::string got = main_stream_bytes(3 * clip.size());
		        return holds(got.size() >= 3 * clip.size(), "the stream stalled") &&
		               holds(got.substr(0, 3 * clip.size()) == clip + clip + clip,
		                     "the stream's bytes are not the clip's, over and over");
	        });
}

// Pacing gives at least the interval between records; a loaded machine only makes it longer.
TEST(MediasimServing, RecordsComeNoFasterThanTheirRate)
{
	constexpr int kFps = 10, kRecords = 6;
	// One unit a record: a picture each.
	const std::string picture = jpeg_of(1000);
	against_mediasim(
	        [&](const std::string &root) {
		        std::ofstream(root + "/one.jpg", std::ios::binary) << picture;
		        return std::vector<std::string>{"--stream", "1:" + root + "/one.jpg",
		                                        "--fps", std::to_string(kFps)};
	        },
	        [&](const std::string &) {
		        main_stream_bytes(kRecords * picture.size());
		        std::lock_guard lock(g_main.mutex);
		        if (!holds(g_main.records.size() >= kRecords, "too few records"))
			        return false;
		        // Measured where the records arrive: one interval is left for the first
		        // record's way being slower than the last's.
		        const auto took = g_main.records[kRecords - 1] - g_main.records[0];
		        return holds(took >= (kRecords - 2) * 1000ms / kFps,
		                     "records came faster than --fps lets them");
	        });
}

TEST(MediasimServing, TheMicrophoneHearsTheToneAskedFor)
{
	static std::mutex mutex;
	static std::condition_variable grew;
	static std::string heard;
	against_mediasim(
	        [](const std::string &) {
		        return std::vector<std::string>{"--tone", "1000"};
	        },
	        [](const std::string &) {
		        const auto tone = mediasim::tone_bytes(1000, 640);
		        Qv_AudioStreamStartMicrophone(
		                0, [](int32_t, void *data, int32_t length, int32_t) {
			                std::lock_guard lock(mutex);
			                heard.append(static_cast<const char *>(data),
			                             static_cast<size_t>(length));
			                grew.notify_all();
		                });
		        std::unique_lock lock(mutex);
		        grew.wait_for(lock, kServingDeadline,
		                      [] { return heard.size() >= 4 * 640; });
		        const std::string first = heard.substr(0, 4 * 640);
		        lock.unlock();
		        qv::qv_microphone_shutdown();
		        const std::string frame(tone.begin(), tone.end());
		        return holds(first == frame + frame + frame + frame,
		                     "the frames are not the tone");
	        });
}

struct FaultCase {
	const char *kind;
	// What the first fetch after the fault gives back, and the one after it.
	int first;
	int second;
};

// Each fault spoils the next reply once; the fetch after it is served as usual, never with the
// spoiled one's late answer.
TEST(MediasimServing, AFaultSpoilsTheNextReplyOnce)
{
	const FaultCase cases[] = {
	        {"refuse", -1, 0},
	};
	for (const auto &c : cases) {
		SCOPED_TRACE(c.kind);
		against_mediasim(
		        [&](const std::string &root) {
			        std::ofstream(root + "/one.jpg", std::ios::binary) << jpeg_of(100);
			        return std::vector<std::string>{
			                "--stream", "1:" + root + "/one.jpg", "--fault",
			                std::string(c.kind) + ":ENC_GETSTREAM:1"};
		        },
		        [&](const std::string &) {
			        if (!holds(VOV_Sync_Client_ChannelCreate(1, 1, nullptr, nullptr) ==
			                           0,
			                   "no channel"))
				        return false;
			        bool ok = true;
			        uint32_t last_seq = 0;
			        for (int expected : {c.first, c.second}) {
				        SyncEncStream stream{};
				        const int got =
				                VOV_Sync_Client_Proc(1, VOV_SYNC_MSG_ENC_GETSTREAM,
				                                     &stream, sizeof stream, 500);
				        ok = holds(got == expected, "a fetch ended otherwise") &&
				             ok;
				        if (got != 0)
					        continue;
				        ok = holds(stream.packCount == 1 && stream.seq > last_seq,
				                   "not the next record") &&
				             ok;
				        last_seq = stream.seq;
				        VOV_Sync_Client_Proc(1, VOV_SYNC_MSG_ENC_RELEASESTREAM,
				                             &stream, sizeof stream, 500);
			        }
			        VOV_Sync_Client_ChannelDestroy(1);
			        return ok;
		        });
	}
}

} // namespace
