// Person detection's pass through the whole client library: frames of a 640x360 clip (noise and
// three moving boxes) served by mediasim in a second process, started, fetched, run through the
// client's own move detector, handed to the callback, released and stopped by the detection
// thread (BM_PersonDetectPass, one frame per iteration, timed as the callbacks come). It is stated
// against the same work done inline in the benchmark's thread (BM_DetectorThenRequests), whose
// two parts are timed alone as well: the detector on the same frames in this process's memory
// (BM_MoveDetector) and the pass's four requests (BM_FrameRequests). Every timed result is
// checked.
#include <benchmark/benchmark.h>

#include <sched.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "app/qv_person_internal.h"
#include "bench/support/baseline.h"
#include "bench/support/served_client.h"
#include "bench/support/usage_per_frame.h"
#include "platform/sim/simulator.h"
#include "qv_person.h"
#include "tools/mediasim/media_handlers.h"
#include "tools/mediasim/raw_video.h"
#include "vov_ivs_move.h"
#include "vov_sync.h"

namespace {

namespace zb = zercam::bench;
using namespace qv;

constexpr int32_t kWidth = 640, kHeight = 360;
constexpr int kFrames = 32;
constexpr int kTimeoutMs = 2000;

// Grey with noise, and three boxes that move apart.
std::shared_ptr<const mediasim::RawVideo> clip()
{
	const size_t luma = size_t{kWidth} * kHeight;
	std::vector<unsigned char> bytes;
	uint32_t noise = 12345;
	for (int n = 0; n < kFrames; n++) {
		std::vector<unsigned char> frame(luma * 3 / 2, 128);
		for (int32_t y = 0; y < kHeight; y++)
			for (int32_t x = 0; x < kWidth; x++) {
				noise = noise * 1664525u + 1013904223u;
				const bool box = (y >= 80 && y < 120 &&
				                  ((x >= 280 - 6 * n && x < 292 - 6 * n) ||
				                   (x >= 340 + 6 * n && x < 352 + 6 * n))) ||
				                 (x >= 300 && x < 340 && y >= 150 + 5 * n &&
				                  y < 162 + 5 * n);
				frame[size_t(y) * kWidth + size_t(x)] =
				        box ? 230 : static_cast<unsigned char>(90 + (noise >> 28));
			}
		bytes.insert(bytes.end(), frame.begin(), frame.end());
	}
	return std::make_shared<const mediasim::RawVideo>(
	        *mediasim::RawVideo::from_bytes(kWidth, kHeight, std::move(bytes)));
}

mediasim::MediaOptions served_clip()
{
	mediasim::MediaOptions options;
	options.frame_video = clip();
	return options;
}

// The client library's detector, started.
struct Detector {
	Detector()
	{
		if (motion_detect_start(0, 0, &iface) == 0 && iface->init(iface) != 0) {
			motion_detect_stop(0, iface);
			iface = nullptr;
		}
	}
	~Detector()
	{
		if (iface)
			motion_detect_stop(0, iface);
	}
	// The frame through the detector: true when a result of at most eight rectangles came out.
	bool run(FrameInfo &frame)
	{
		void *out = nullptr;
		return iface->preProcessSync(iface, &frame) == 0 &&
		       iface->processAsync(iface, &frame) == 0 &&
		       iface->getResult(iface, &out) == 0 && out &&
		       static_cast<move_param_output_t *>(out)->count >= 0 &&
		       static_cast<move_param_output_t *>(out)->count <= MOVE_MAX_RECTS;
	}

	VOVIVSInterface *iface = nullptr;
};

bool request(uint32_t code, void *buf = nullptr, int size = 0)
{
	return VOV_Sync_Client_Proc(4, code, buf, size, kTimeoutMs) == 0;
}

void count_frames(benchmark::State &state)
{
	state.counters["frames_per_s"] = benchmark::Counter(static_cast<double>(state.iterations()),
	                                                    benchmark::Counter::kIsRate);
}

void BM_MoveDetector(benchmark::State &state)
{
	auto video = clip();
	Detector detector;
	if (!zb::require(state, detector.iface, "no detector"))
		return;
	uint64_t seq = 1;
	for (auto _ : state) {
		FrameInfo frame{};
		frame.width = kWidth;
		frame.height = kHeight;
		frame.size = static_cast<int32_t>(video->frame_bytes());
		frame.virAddr = const_cast<unsigned char *>(video->frame_of(seq++).data());
		if (!zb::require(state, detector.run(frame), "frame not analysed"))
			break;
	}
	count_frames(state);
}
BENCHMARK(BM_MoveDetector)->UseRealTime();

void BM_FrameRequests(benchmark::State &state)
{
	zb::ServedClient client(served_clip());
	if (!zb::require(state, client.ready(), "no media service"))
		return;
	for (auto _ : state) {
		FrameInfo frame{};
		const bool served = request(VOV_SYNC_MSG_FS_STARTFRAME) &&
		                    request(VOV_SYNC_MSG_FS_GETFRAME, &frame, sizeof frame) &&
		                    frame.width == kWidth &&
		                    request(VOV_SYNC_MSG_FS_RELEASEFRAME, &frame, sizeof frame) &&
		                    request(VOV_SYNC_MSG_FS_STOPFRAME);
		if (!zb::require(state, served, "frame not served"))
			break;
	}
	count_frames(state);
}
BENCHMARK(BM_FrameRequests)->UseRealTime();

void BM_DetectorThenRequests(benchmark::State &state)
{
	zb::ServedClient client(served_clip());
	Detector detector;
	if (!zb::require(state, client.ready() && detector.iface, "no media service or detector"))
		return;
	for (auto _ : state) {
		FrameInfo frame{};
		const bool done = request(VOV_SYNC_MSG_FS_STARTFRAME) &&
		                  request(VOV_SYNC_MSG_FS_GETFRAME, &frame, sizeof frame) &&
		                  detector.run(frame) &&
		                  request(VOV_SYNC_MSG_FS_RELEASEFRAME, &frame, sizeof frame) &&
		                  request(VOV_SYNC_MSG_FS_STOPFRAME);
		if (!zb::require(state, done, "frame not analysed"))
			break;
	}
	count_frames(state);
}
BENCHMARK(BM_DetectorThenRequests)->UseRealTime();

// What the detection thread handed the callback: its results are checked as they come. The
// benchmark's thread takes them in batches and is woken only once a batch is complete: a wake-up
// of another thread per frame (a futex wake, 15-25 us on this host's virtual CPUs) would be timed
// as the pass's, and it is the benchmark's hand-over, not the library's, nor done by the baseline.
struct Results {
	std::mutex mutex;
	std::condition_variable added;
	int64_t calls = 0;
	// The count the benchmark's thread waits for; zero while it does not wait.
	int64_t awaited = 0;
	int32_t last_time = 0;
	bool wrong = false;
};
Results g_results;
constexpr int64_t kBatch = 32;

void on_result(int32_t index, QvPersonDetectResult *result, int32_t size, int32_t time)
{
	bool batch_complete = false;
	{
		std::lock_guard lock(g_results.mutex);
		g_results.wrong |= index != 4 || size != 324 || result->count < 0 ||
		                   result->count > MOVE_MAX_RECTS ||
		                   time != g_results.last_time + 1;
		g_results.last_time = time;
		g_results.calls++;
		batch_complete = g_results.calls == g_results.awaited;
	}
	if (batch_complete)
		g_results.added.notify_one();
}

// Waits until the callback has been called more than SEEN times, for at most a batch more than
// that and never past the run's last iteration; the number of calls so far, or -1 when none came
// in time or one was wrong.
int64_t wait_for_results(int64_t seen, int64_t last)
{
	std::unique_lock lock(g_results.mutex);
	if (g_results.calls <= seen) {
		g_results.awaited = std::min(seen + kBatch, last);
		g_results.added.wait_for(lock, std::chrono::seconds(5),
		                         [&] { return g_results.calls >= g_results.awaited; });
		g_results.awaited = 0;
	}
	return g_results.calls > seen && !g_results.wrong ? g_results.calls : -1;
}

void BM_PersonDetectPass(benchmark::State &state)
{
	zb::ServedClient client(served_clip());
	if (!zb::require(state, client.ready(), "no media service"))
		return;
	{
		std::lock_guard lock(g_results.mutex);
		g_results.calls = 0;
		g_results.awaited = 0;
		g_results.last_time = 0;
		g_results.wrong = false;
	}
	if (!zb::require(state, Qv_PersonDetectStart(on_result) == 0, "no detection"))
		return;
	// The pass's own threads; the service's faults and switches are its process's.
	const zb::UsagePerFrame usage(RUSAGE_SELF);
	int64_t seen = 0, came = 0;
	for (auto _ : state) {
		if (seen == came)
			came = wait_for_results(seen, state.max_iterations);
		seen++;
		if (!zb::require(state, came >= seen, "no result, or a wrong one"))
			break;
	}
	usage.report(state, seen);
	qv_person_detect_shutdown();
	count_frames(state);
	zb::compare_to(state, "BM_DetectorThenRequests/real_time");
}
BENCHMARK(BM_PersonDetectPass)->UseRealTime();

// The simulated chip's physical memory, its identity registers among them, which the simulator
// writes once per process: it lives beside the media service's roots, not in one, since each
// served client removes its root, and a blank chip has no vector unit for the detector.
class ChipMemory {
public:
	ChipMemory()
	        : path_(std::filesystem::temp_directory_path() /
	                ("zercam-bench-" + std::to_string(getpid()) + "-physmem"))
	{
		setenv("ZERCAM_PHYSMEM", path_.c_str(), 1);
	}
	~ChipMemory()
	{
		std::error_code ignored;
		std::filesystem::remove(path_, ignored);
	}
	ChipMemory(const ChipMemory &) = delete;
	ChipMemory &operator=(const ChipMemory &) = delete;

private:
	std::filesystem::path path_;
};

// System V keys are global: the benchmark runs in an IPC namespace of its own when it can. The
// detector needs the simulated chip's vector unit.
const bool g_private_ipc = unshare(CLONE_NEWIPC) == 0;
const ChipMemory g_chip_memory;
const bool g_simulated_chip = [] {
	plat::sim::register_simulator();
	return setenv("ZERCAM_SIM", "1", 1) == 0;
}();

} // namespace
