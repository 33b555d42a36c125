// The whole video road, one sensor frame at a time: the stepped simulated sensor's 1080p frame
// captured into frame-source channel 0, drawn over by an OSD group's five regions, encoded by
// channel 0 at its size and, on 15 of every 25 frames, by channel 1 scaled to 640 x 368, both over
// the codec double (no latency, no digest), each channel read by a thread of its own with
// PollingStream, GetStream and ReleaseStream. One iteration is one frame, timed from its capture
// (the sensor's step has written it and made it ready; a watcher woken by its arrival, like the
// frame source, or the step's return, whichever comes first) until the last of its streams is
// taken; the step itself, the sensor drawing the picture, is not timed. Each stream must carry its
// frame's time stamp, so a frame lost or made twice fails the run. The simulated image-processing
// unit records the OSD's jobs without composing them: it would read and write the whole frame
// through the simulated memory file, the simulator's cost and not the road's.
//
// Baseline in the same run: the frame's way through three bare modules (the three bound groups)
// and a memcpy whose traffic (bytes read plus bytes written) is that of the frame's pixel work:
// the composed layers and, on the frames channel 1 keeps, the scale (see PixelWork). Its frames
// come as the road's do, each after a stretch as busy as the sensor's step, so that its threads
// wake from the same idle CPUs; the chain run back to back is reported beside it.
#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <benchmark/benchmark.h>

// The simulator's device records first: names they declare are macros of the media headers.
#include "platform/sim/ipu_device.h"
#include "platform/sim/video_soc.h"

#include "bench/support/baseline.h"
#include "bench/support/latency.h"
#include "bench/support/module_chain.h"
#include "bench/support/usage_per_frame.h"
#include "bench/vov/video/road_frames.h"
#include "src/vov/video/scale/nv12_scale.h"
#include "tests/support/video/codec_double.h"
#include "tests/support/video/pipeline_rig.h"
#include "vov_system_util.h"

namespace {

namespace zb = zercam::bench;
using Clock = std::chrono::steady_clock;
using zercam::test::CodecDouble;
using zercam::test::CodecDoubleConfig;
using zercam::test::video::PipelineRig;

constexpr int64_t kPeriodUs = 40000;
// A frame's streams come within milliseconds; this only ends a run whose frame never comes.
constexpr auto kPatience = std::chrono::seconds(20);
constexpr int kGroups = 3;
// Every side times as many frames, enough that a repetition's p99 rests on its 20 slowest: a few
// frames in a hundred meet a thread woken behind another process's, which keeps its CPU for up to
// a scheduler tick, and a side timing fewer frames would draw its p99 from a handful of them.
constexpr int64_t kFramesPerRepetition = 2000;

uint64_t align16(int value)
{
	return (uint64_t(uint32_t(value)) + 15) & ~uint64_t{15};
}

// The rows of an NV12 source (luma rows, then chroma rows) that the road's scaler reads to make a
// DST_W x DST_H picture of it. The vector scaler reads a row exactly when a weight above zero falls
// on it, so the rows read are those whose change changes the picture: each row of a grey source is
// made white alone and the picture made again. 0 when a scale fails.
uint64_t scaled_rows_read(int src_w, int src_h, int dst_w, int dst_h)
{
	const auto scaler =
	        is_video_simd_enabled() ? vov::video::nv12_scale_vez : vov::video::nv12_scale;
	const size_t row = size_t(src_w);
	std::vector<uint8_t> source(row * size_t(src_h) * 3 / 2, 0x80);
	std::vector<uint8_t> grey(size_t(dst_w) * size_t(dst_h) * 3 / 2), picture(grey.size());
	std::vector<uint8_t> work(vov::video::nv12_scale_work_bytes(dst_w, dst_h));
	const auto scale = [&](std::vector<uint8_t> &out) {
		return scaler(source.data(), out.data(), src_w, src_h, dst_w, dst_h, 0, 0, 0, 0, 4,
		              work.data()) == 0;
	};
	if (!scale(grey))
		return 0;
	uint64_t rows = 0;
	for (size_t r = 0; r < source.size() / row; r++) {
		uint8_t *at = source.data() + r * row;
		std::memset(at, 0xFF, row);
		if (!scale(picture))
			return 0;
		rows += picture != grey;
		std::memset(at, 0x80, row);
	}
	return rows;
}

// What a thread of the run saw, handed to the benchmark's thread in order.
template <class T>
class Mailbox {
public:
	void push(const T &item)
	{
		std::lock_guard lock(mutex_);
		items_.push_back(item);
		arrived_.notify_one();
	}
	// The oldest item; nullopt when none comes in time.
	std::optional<T> next()
	{
		std::unique_lock lock(mutex_);
		if (!arrived_.wait_for(lock, kPatience, [&] { return !items_.empty(); }))
			return std::nullopt;
		T item = items_.front();
		items_.pop_front();
		return item;
	}

private:
	std::mutex mutex_;
	std::condition_variable arrived_;
	std::deque<T> items_;
};

// A thread that runs BODY until it is stopped; BODY waits at most kPollMs each time.
constexpr int kPollMs = 100;

class Watcher {
public:
	template <class Body>
	explicit Watcher(Body body)
	        : thread_([this, body] {
		          while (running_.load())
			          body();
	          })
	{}
	~Watcher()
	{
		running_ = false;
		thread_.join();
	}

private:
	std::atomic<bool> running_{true};
	std::thread thread_;
};

// One stream as its reader took it: the picture's time stamp and when GetStream returned.
struct Delivery {
	bool ok = false;
	int64_t timestamp = 0;
	Clock::time_point at;
};

// Takes channel CHN's streams as they come and gives each back at once.
void read_stream(int chn, Mailbox<Delivery> &taken)
{
	if (VOV_Encoder_PollingStream(chn, kPollMs) != 0)
		return;
	EncStream stream{};
	Delivery delivery;
	if (VOV_Encoder_GetStream(chn, &stream, 1) == 0) {
		delivery.at = Clock::now();
		delivery.ok = stream.packCount > 0 && stream.pack;
		if (delivery.ok)
			delivery.timestamp = stream.pack[stream.packCount - 1].timestamp;
		delivery.ok = VOV_Encoder_ReleaseStream(chn, &stream) == 0 && delivery.ok;
	}
	taken.push(delivery);
}

// The pipeline rig set up for a program that is not a test: its assertions, made outside any
// test, land in the result HasFailure() reads.
class Road : public PipelineRig {
public:
	Road()
	{
		CodecDoubleConfig config;
		config.digest = false;
		CodecDouble::reset(config);
		PipelineRig::SetUp();
		ok_ = !HasFailure();
		if (!ok_)
			return;
		ipu().set_record_only(true);
		for (int chn = 0; chn < 2; chn++)
			watchers_.push_back(std::make_unique<Watcher>(
			        [this, chn] { read_stream(chn, taken_[size_t(chn)]); }));
		// Woken with the frame source by the frame's arrival: when each frame was made.
		watchers_.push_back(std::make_unique<Watcher>([this] {
			if (soc().wait_frames(made_count_ + 1,
			                      std::chrono::milliseconds(kPollMs))) {
				made_.push(Clock::now());
				made_count_++;
			}
		}));
	}
	~Road() override
	{
		watchers_.clear();
		PipelineRig::TearDown();
	}

	bool ok() const { return ok_ && !HasFailure(); }

	// Makes the next frame once the frame before it is back with the capture driver: when its
	// step returned.
	std::optional<Clock::time_point> capture()
	{
		if (!soc().wait_held(0, 0, kPatience) || soc().step(1) != 1)
			return std::nullopt;
		return Clock::now();
	}
	// When the frame made last was seen arriving. Its step's return and this both follow the
	// arrival, each by a thread's wake-up or preemption: the earlier is the closer.
	std::optional<Clock::time_point> made() { return made_.next(); }

	// The next stream of channel CHN, which must be that of sensor frame FRAME.
	std::optional<Clock::time_point> delivered(int chn, uint64_t frame)
	{
		std::optional<Delivery> got = taken_[size_t(chn)].next();
		if (!got || !got->ok)
			return std::nullopt;
		if (frame == 0 && chn == 0)
			t0_ = got->timestamp;
		if (got->timestamp != t0_ + int64_t(frame) * kPeriodUs)
			return std::nullopt;
		return got->at;
	}

	// Every frame made was captured, and no stream is left unread.
	bool whole()
	{
		return soc().channel_stats(0).dropped == 0 && query(0).readyStreams == 0 &&
		       query(1).readyStreams == 0;
	}

	// The traffic of one frame's composed layers: the rectangle's outline written in a
	// constant colour, the bitmap's bytes read and its box written, and the box of each cover
	// and of the picture read and written by the unit's blend, the picture's pixels besides
	// read and written once as they are staged and read once more as they are blended.
	uint64_t layer_traffic() const
	{
		uint64_t bytes = 0;
		for (size_t i = kRect; i <= kPicture; i++) {
			const OSDRgnAttr &attr = region(Region(i)).attr;
			const uint64_t w = uint64_t(attr.x1 - attr.x0 + 1);
			const uint64_t h = uint64_t(attr.y1 - attr.y0 + 1);
			const uint64_t box = w * h * 3 / 2;
			switch (i) {
			case kRect:
				bytes += (w * h -
				          (w - 2 * attr.line_width) * (h - 2 * attr.line_width)) *
				         3 / 2;
				break;
			case kBitmap:
				bytes += w * h + box;
				break;
			case kPicture:
				bytes += 3 * w * h * 4 + 2 * box;
				break;
			default:
				bytes += 2 * box;
			}
		}
		return bytes;
	}
	// The traffic of channel 1's scale: the source rows it reads, whole, and the picture it
	// writes.
	uint64_t scale_traffic() const
	{
		const uint64_t src_w = align16(channel_width(0));
		const uint64_t src_h = align16(channel_height(0));
		const uint64_t dst_w = align16(channel_width(1));
		const uint64_t dst_h = align16(channel_height(1));
		const uint64_t rows =
		        scaled_rows_read(int(src_w), int(src_h), int(dst_w), int(dst_h));
		return rows ? rows * src_w + dst_w * dst_h * 3 / 2 : 0;
	}

private:
	void TestBody() override {}

	bool ok_ = false;
	int64_t t0_ = 0;
	std::array<Mailbox<Delivery>, 2> taken_;
	Mailbox<Clock::time_point> made_;
	uint64_t made_count_ = 0;
	// Both channels' readers and the arrival watcher, stopped before the tear-down.
	std::vector<std::unique_ptr<Watcher>> watchers_;
};

void BM_VideoRoad(benchmark::State &state)
{
	Road road;
	if (!zb::require(state, road.ok(), "pipeline set-up"))
		return;
	const zb::UsagePerFrame usage(RUSAGE_SELF);
	zb::RoadLatencies latencies = zb::time_road(
	        state, road, [&](int chn, uint64_t frame) { return road.delivered(chn, frame); },
	        {"channel 0's stream of the frame", "channel 1's stream of the frame"});
	usage.report(state, state.iterations());
	zb::require(state, road.whole() && road.ok(), "every frame delivered once");
	zb::report_percentiles(state, latencies.frames);
	state.SetItemsProcessed(state.iterations());
	zb::report_percentiles(state, latencies.channel[0], "ch0_");
	zb::report_percentiles(state, latencies.channel[1], "ch1_");
	const std::string frames = "/iterations:" + std::to_string(kFramesPerRepetition);
	zb::compare_to(state,
	               std::vector<std::string>{"BM_BareRoad" + frames + "/real_time",
	                                        "BM_BareRoadBackToBack" + frames + "/real_time"});
}

// The bytes a memcpy copies to move as many bytes as the frame's pixel work reads and writes,
// read off a rig set up once. At 1080p (regions of 96 px, a 192 x 96 rectangle with a 4-px
// outline; channel 1 from 1920 x 1088 to 640 x 368) the layers read 124,416 bytes and write
// 95,520; the scale reads 1,056 of the source's 1,632 rows (704 luma, 352 chroma: 2,027,520
// bytes) and writes 353,280.
struct PixelWork {
	uint64_t layers = 0;
	uint64_t scale = 0;
};

const PixelWork &pixel_work()
{
	static const PixelWork work = [] {
		Road road;
		return road.ok() ? PixelWork{road.layer_traffic() / 2, road.scale_traffic() / 2}
		                 : PixelWork{};
	}();
	return work;
}

// Before each of the road's frames the benchmark's thread spends the sensor's step drawing a
// 1920 x 1080 NV12 picture (about 4 ms at load average 4-5, all of it on that thread's CPU) while
// every other thread of the road sleeps. Woken after such a gap, a thread asleep on another CPU of
// this virtual machine takes several times as long to run as one woken by frames back to back, so
// the baseline's frames get the same gap.
constexpr auto kSensorStep = std::chrono::microseconds(4000);
constexpr size_t kSensorFrameBytes = size_t{1920} * 1080 * 3 / 2;

// Draws FRAME's picture into PICTURE, again and again until the sensor's step has passed.
void draw_like_the_sensor(std::vector<uint8_t> &picture, uint64_t frame)
{
	const Clock::time_point end = Clock::now() + kSensorStep;
	do {
		for (size_t i = 0; i < picture.size(); i++)
			picture[i] = uint8_t(i ^ frame);
		benchmark::DoNotOptimize(picture.data());
		benchmark::ClobberMemory();
	} while (Clock::now() < end);
}

// PACED: each frame after a sensor's step, as the road's come; otherwise back to back.
void time_bare_road(benchmark::State &state, bool paced)
{
	const PixelWork &work = pixel_work();
	if (!zb::require(state, work.layers > 0 && work.scale > 0, "pipeline set-up"))
		return;
	zb::ModuleChain chain(kGroups);
	std::vector<uint8_t> from(work.layers + work.scale, 0x5A), to(from.size());
	zb::Latencies frames;
	frames.reserve(size_t(state.max_iterations));
	std::vector<uint8_t> picture(paced ? kSensorFrameBytes : 0);
	uint64_t frame = 0;
	const zb::UsagePerFrame usage(RUSAGE_SELF);
	for (auto _ : state) {
		if (paced) {
			state.PauseTiming();
			draw_like_the_sensor(picture, frame);
			state.ResumeTiming();
		}
		Clock::time_point start = Clock::now();
		if (!zb::require(state, chain.send() == 0 && chain.wait() == 0, "chain"))
			break;
		const uint64_t bytes = work.layers + (zb::sub_keeps(frame) ? work.scale : 0);
		std::memcpy(to.data(), from.data(), bytes);
		benchmark::DoNotOptimize(to.data());
		benchmark::ClobberMemory();
		frames.push_back(Clock::now() - start);
		frame++;
	}
	usage.report(state, state.iterations());
	zb::report_percentiles(state, frames);
	state.SetItemsProcessed(state.iterations());
}

void BM_BareRoad(benchmark::State &state)
{
	time_bare_road(state, true);
}

void BM_BareRoadBackToBack(benchmark::State &state)
{
	time_bare_road(state, false);
}

BENCHMARK(BM_BareRoad)->UseRealTime()->Iterations(kFramesPerRepetition);
BENCHMARK(BM_BareRoadBackToBack)->UseRealTime()->Iterations(kFramesPerRepetition);
BENCHMARK(BM_VideoRoad)->UseRealTime()->Iterations(kFramesPerRepetition);

} // namespace
