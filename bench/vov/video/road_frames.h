// What both whole-road benchmarks share: the frames channel 1 keeps, and the timing of each
// frame from its capture until its streams arrive.
#pragma once

#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdint>
#include <optional>

#include "bench/support/baseline.h"
#include "bench/support/latency.h"

namespace zercam::bench {

// Channel 1 at 15/1 of the sensor's 25/1 keeps positions 0, 2 and 3 of every five frames.
inline bool sub_keeps(uint64_t frame)
{
	constexpr std::array<bool, 5> kSubKeeps{true, false, true, true, false};
	return kSubKeeps[frame % kSubKeeps.size()];
}

// Per frame: the latency of its last stream, and of each channel's.
struct RoadLatencies {
	Latencies frames;
	Latencies channel[2];
};

// One frame of ROAD an iteration: the step that makes it untimed, then from its capture (the
// earlier of the step's return and its arrival as ROAD saw it) until DELIVERED(chn, frame) gives
// when channel CHN's stream of the frame arrived, for channel 1 on the frames it keeps. A capture
// or stream that does not come ends the run with an error naming it; STREAMS names each channel's.
template <class Road, class Delivered>
RoadLatencies time_road(benchmark::State &state, Road &road, Delivered delivered,
                        const std::array<const char *, 2> &streams)
{
	using Clock = std::chrono::steady_clock;
	RoadLatencies latencies;
	latencies.frames.reserve(size_t(state.max_iterations));
	uint64_t frame = 0;
	auto time_frame = [&] {
		state.PauseTiming();
		std::optional<Clock::time_point> stepped = road.capture();
		state.ResumeTiming();
		std::optional<Clock::time_point> captured = road.made();
		if (!require(state, stepped && captured, "capture"))
			return false;
		const Clock::time_point start = std::min(*captured, *stepped);
		Clock::time_point last = start;
		for (int chn = 0; chn < 2; chn++) {
			if (chn == 1 && !sub_keeps(frame))
				continue;
			std::optional<Clock::time_point> at = delivered(chn, frame);
			if (!require(state, at.has_value(), streams[size_t(chn)]))
				return false;
			latencies.channel[chn].push_back(*at - start);
			last = std::max(last, *at);
		}
		latencies.frames.push_back(last - start);
		frame++;
		return true;
	};
	for (auto _ : state)
		if (!time_frame())
			break;
	return latencies;
}

} // namespace zercam::bench
