// The whole video road out to the client library, one sensor frame at a time: the stepped
// simulated sensor's frame through the media service's own pipeline (frame source, OSD, encoder
// library on the simulated mosaic core), fetched by the service's stream threads and handed by
// physical address to the client library, whose stream threads call a `Qv_` callback per pack.
// Service and client run in this process, in an IPC namespace of their own. One iteration is one
// frame, timed from its capture (the sensor's step has written it and made it ready; a watcher
// woken by its arrival, like the frame source, or the step's return, whichever comes first) until
// the callback of its stream's last pack: channel 0's, and on the 15 of every 25 frames channel 1
// keeps, the later of both. The step itself, the sensor drawing the picture, is not timed.
//
// Every callback is checked: each stream's sequence number follows the one before, every frame a
// channel keeps reaches its callbacks once, and at the end nothing was dropped or is held.
//
// Baseline in the same run: the frame's way through three bare modules (the three bound groups).
#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include <benchmark/benchmark.h>

// The simulator's device records first: names they declare are macros of the media headers.
#include "platform/sim/video_soc.h"

#include "bench/support/baseline.h"
#include "bench/support/latency.h"
#include "bench/support/module_chain.h"
#include "bench/vov/video/road_frames.h"
#include "qv_video.h"
#include "tests/support/video/served_road_rig.h"
#include "tools/mediasim/road_handlers.h"
#include "tools/mediasim/service.h"

namespace {

namespace zb = zercam::bench;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using zercam::test::video::ServedRoadRig;

constexpr unsigned kMainType = 1, kSubType = 2;
constexpr int kGroups = 3;
// A frame's streams come within milliseconds; this only ends a run whose frame never comes.
constexpr auto kPatience = 20s;
constexpr auto kPoll = 100ms;

// What one stream index's callbacks were handed: the sequence number of the stream they are on,
// when its last pack came, how many streams came, and whether any came out of order or empty.
struct Arrivals {
	int32_t seq = -1;
	Clock::time_point last_pack;
	uint64_t streams = 0;
	bool in_order = true;
};

class Callbacks {
public:
	static Callbacks &instance()
	{
		static Callbacks callbacks;
		return callbacks;
	}
	static void record(int32_t index, void *data, int32_t length, int32_t seq)
	{
		const Clock::time_point now = Clock::now();
		Callbacks &self = instance();
		std::lock_guard lock(self.mutex_);
		if (index < 0 || size_t(index) >= self.arrivals_.size())
			return;
		Arrivals &got = self.arrivals_[size_t(index)];
		if (!data || length <= 0)
			got.in_order = false;
		if (got.streams == 0 || seq != got.seq) {
			if (got.streams > 0 && seq != got.seq + 1)
				got.in_order = false;
			got.streams++;
		}
		got.seq = seq;
		got.last_pack = now;
	}
	Arrivals of(int32_t index)
	{
		std::lock_guard lock(mutex_);
		return arrivals_[size_t(index)];
	}
	void reset()
	{
		std::lock_guard lock(mutex_);
		arrivals_ = {};
	}

private:
	std::mutex mutex_;
	std::array<Arrivals, 2> arrivals_;
};

// Stamps each frame's arrival, as the frame source's tick thread is woken by it.
class ArrivalWatcher {
public:
	explicit ArrivalWatcher(plat::sim::VideoSoc &soc)
	        : thread_([this, &soc] {
		          uint64_t seen = 0;
		          while (running_.load())
			          if (soc.wait_frames(seen + 1, kPoll)) {
				          seen++;
				          std::lock_guard lock(mutex_);
				          made_.push_back(Clock::now());
				          arrived_.notify_one();
			          }
	          })
	{}
	~ArrivalWatcher()
	{
		running_ = false;
		thread_.join();
	}
	// When the oldest frame not yet asked for arrived; nullopt when none comes in time.
	std::optional<Clock::time_point> next()
	{
		std::unique_lock lock(mutex_);
		if (!arrived_.wait_for(lock, kPatience, [&] { return !made_.empty(); }))
			return std::nullopt;
		const Clock::time_point at = made_.front();
		made_.pop_front();
		return at;
	}

private:
	std::atomic<bool> running_{true};
	std::mutex mutex_;
	std::condition_variable arrived_;
	std::deque<Clock::time_point> made_;
	std::thread thread_;
};

// The service's road with the client library reading both streams. Set up for a program that is
// not a test: its assertions, made outside any test, land in the result HasFailure() reads.
class ClientRoad : public ServedRoadRig {
public:
	ClientRoad()
	{
		Callbacks::instance().reset();
		SetUp();
		if (HasFailure())
			return;
		watcher_ = std::make_unique<ArrivalWatcher>(soc());
		ok_ = Qv_VideoStreamStart(0, 800, Callbacks::record) == 0 &&
		      Qv_VideoStreamStart(1, 300, Callbacks::record) == 0;
	}
	~ClientRoad() override
	{
		watcher_.reset();
		TearDown();
	}

	bool ok() const { return ok_ && !HasFailure(); }

	// Makes the next frame once the frame before it is back with the capture driver: when its
	// step returned.
	std::optional<Clock::time_point> capture()
	{
		if (!soc().wait_held(0, 0, kPatience))
			return std::nullopt;
		step();
		return Clock::now();
	}
	// When the frame made last was seen arriving. Its step's return and this both follow the
	// arrival, each by a thread's wake-up or preemption: the earlier is the closer.
	std::optional<Clock::time_point> made() { return watcher_->next(); }

	// When the last pack of stream INDEX's COUNT-th stream reached its callback, once the
	// client has given that stream back (every pack of it was handed over before); nullopt
	// when it does not come or comes out of order.
	std::optional<Clock::time_point> delivered(int32_t index, uint64_t count)
	{
		const unsigned type = index == 0 ? kMainType : kSubType;
		const Clock::time_point deadline = Clock::now() + kPatience;
		for (;;) {
			const size_t seen = service().journal().size();
			const Arrivals got = Callbacks::instance().of(index);
			if (!got.in_order || got.streams > count)
				return std::nullopt;
			// Its callbacks began once the service had handed it out.
			if (got.streams == count && road_handlers().outstanding(type) == 0)
				return got.last_pack;
			const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
			        deadline - Clock::now());
			if (left.count() <= 0)
				return std::nullopt;
			service().journal().wait_for_size(seen + 1, left);
		}
	}

	// Every frame made was captured and encoded, and nothing is left unread or held.
	bool whole()
	{
		return soc().channel_stats(0).dropped == 0 &&
		       zercam::test::video::dropped_for_room(0) == 0 &&
		       zercam::test::video::dropped_for_room(1) == 0 &&
		       query(0).readyStreams == 0 && query(1).readyStreams == 0 &&
		       road_handlers().outstanding(kMainType) == 0 &&
		       road_handlers().outstanding(kSubType) == 0;
	}

protected:
	// A stream's thread stops once the fetch it waits on is answered: frames are made until it
	// has.
	void stop_stream(int32_t index)
	{
		std::atomic<bool> stopped{false};
		std::thread stopper([&] {
			Qv_VideoStreamStop(index);
			stopped = true;
		});
		while (!stopped.load() && soc().wait_held(0, 0, kPatience)) {
			const size_t seen = service().journal().size();
			step();
			service().journal().wait_for_size(seen + 1, kPatience);
		}
		stopper.join();
	}

	void stop_road() override
	{
		if (ok_) {
			stop_stream(1);
			stop_stream(0);
		}
		ServedRoadRig::stop_road();
	}

private:
	void TestBody() override {}

	bool ok_ = false;
	// Stopped before the tear-down.
	std::unique_ptr<ArrivalWatcher> watcher_;
};

void BM_VideoRoadToClient(benchmark::State &state)
{
	ClientRoad road;
	if (!zb::require(state, road.ok(), "service and client set-up"))
		return;
	// Each stream's callbacks count its own streams, from 1.
	uint64_t sub_streams = 0;
	auto delivered = [&](int index, uint64_t frame) {
		return road.delivered(index, index == 0 ? frame + 1 : ++sub_streams);
	};
	zb::RoadLatencies latencies =
	        zb::time_road(state, road, delivered,
	                      {"the main stream of the frame", "the sub stream of the frame"});
	zb::require(state, road.whole() && road.ok(), "every frame delivered once");
	zb::report_percentiles(state, latencies.frames);
	state.SetItemsProcessed(state.iterations());
	zb::report_percentiles(state, latencies.channel[0], "main_");
	zb::report_percentiles(state, latencies.channel[1], "sub_");
	zb::compare_to(state, "BM_BareChain/real_time");
}

void BM_BareChain(benchmark::State &state)
{
	zb::ModuleChain chain(kGroups);
	zb::Latencies frames;
	frames.reserve(size_t(state.max_iterations));
	for (auto _ : state) {
		const Clock::time_point start = Clock::now();
		if (!zb::require(state, chain.send() == 0 && chain.wait() == 0, "chain"))
			break;
		frames.push_back(Clock::now() - start);
	}
	zb::report_percentiles(state, frames);
	state.SetItemsProcessed(state.iterations());
}

BENCHMARK(BM_BareChain)->UseRealTime();
BENCHMARK(BM_VideoRoadToClient)->UseRealTime();

} // namespace
